// The column sets of the event list (Normal, Full, Custom), their settings keys, and the
// column chooser's list logic. Beside the sixteen fields a custom set may show columns of
// named event data ("Data: IpAddress"); they stand after the field columns, and their names are
// kept under a key of their own, so the sixteen field keys mean what they always meant.
#pragma once

#include "events/fieldcatalogue.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace corvane {

class SettingsStore;

// For each FieldId the 0-based column that shows it, or -1; index 0 unused. The data columns
// follow at positions columnCount and up.
struct ColumnSet {
  std::array<qint16, kFieldCount + 1> fieldColumn{};
  qint16 columnCount = 0;  // of the field columns
  std::vector<QString> dataColumns;

  // The field shown at a column position, or 0.
  FieldId FieldAt(int position) const;
  // The data name shown at a column position, or none.
  const QString* DataAt(int position) const;
  int totalColumns() const { return columnCount + int(dataColumns.size()); }
  // The header of a column position: the field's caption or "Data: <Name>"; empty for none.
  QString CaptionAt(int position) const;
  bool operator==(const ColumnSet&) const = default;
};

enum class ColumnMode { Normal = 0, Full = 1, Custom = 2 };

ColumnSet NormalColumnSet();
ColumnSet FullColumnSet();
// The Normal set while a case of several computers is open: the same columns, with Computer
// Name beside Time Generated, as a timeline of several hosts reads. The settings keep Normal.
ColumnSet CaseNormalColumnSet();

inline constexpr char kColumnSection[] = "ColumnHeader";
QString ColumnKey(FieldId field);  // "Col01" .. "Col16"
// The data columns of a custom set: their names joined by commas, which no data name holds.
inline constexpr char kDataColumnsKey[] = "DataColumns";

// "Data: IpAddress", and back.
QString DataColumnCaption(const QString& name);
std::optional<QString> DataNameOfCaption(const QString& caption);

// Reads "Mode" (and for a custom set the sixteen "Col" keys) into set. Returns the mode read,
// or nothing when the stored mode is none of "0", "1", "2"; the set is then left unchanged.
std::optional<ColumnMode> LoadColumnSet(const SettingsStore& settings, ColumnSet& set);

void SaveColumnMode(SettingsStore& settings, ColumnMode mode);

// The lists of the column chooser: "Available Columns:" and "Current Columns:" with their
// selections, and the buttons' rules.
class ColumnChooser {
 public:
  struct Item {
    QString caption;
    bool selected = false;
  };

  // Current columns in position order, then rearranged into the display order when one is
  // given (displayOrder[slot] = the position shown in that slot); available columns in FieldId
  // order, then the data names of the loaded list not shown (given most frequent first).
  ColumnChooser(const ColumnSet& set, const std::optional<std::vector<int>>& displayOrder,
                const QStringList& dataNames = {});

  // Only the available columns whose caption holds the text (any case) are offered; Add moves
  // only those.
  void SetAvailableFilter(const QString& text) { m_filter = text; }
  bool IsAvailableShown(int index) const;
  const std::vector<Item>& available() const { return m_no; }
  const std::vector<Item>& current() const { return m_yes; }
  void SelectAvailable(int index, bool selected) { m_no[index].selected = selected; }
  void SelectCurrent(int index, bool selected) { m_yes[index].selected = selected; }

  void Add();
  void Remove();
  void MoveUp();
  void MoveDown();

  // OK, Move Up and Move Down share one enabled state.
  bool buttonsEnabled() const { return m_buttonsEnabled; }

  // Writes the sixteen "Col" keys for the current field columns, counted without the data
  // columns among them, and the data columns in their order.
  void PressOK(SettingsStore& settings) const;

 private:
  QString m_filter;
  std::vector<Item> m_no;
  std::vector<Item> m_yes;
  bool m_buttonsEnabled = true;
};

}  // namespace corvane
