// Column sets, their settings keys and the chooser's list logic.
#include "mainwindow/columnset.h"

#include "app/settingsstore.h"

namespace corvane {
namespace {

ColumnSet MakeSet(std::initializer_list<FieldId> order) {
  ColumnSet set;
  set.fieldColumn.fill(-1);
  set.fieldColumn[0] = 0;
  qint16 position = 0;
  for (FieldId field : order) {
    set.fieldColumn[field] = position++;
  }
  set.columnCount = position;
  return set;
}

const QString kModeKey = QStringLiteral("Mode");

}  // namespace

FieldId ColumnSet::FieldAt(int position) const {
  for (FieldId n = 1; n <= kFieldCount; ++n) {
    if (fieldColumn[n] == position) {
      return n;
    }
  }
  return 0;
}

ColumnSet NormalColumnSet() {
  using namespace Field;
  return MakeSet({EventNumber, Type, TimeGenerated, SourceName, EventCode, Message, User, Logfile,
                  CategoryText, DataHex, DataText, InsertionStrings});
}

ColumnSet FullColumnSet() {
  using namespace Field;
  return MakeSet({EventNumber, Type, TimeGenerated, TimeWritten, SourceName, EventCode,
                  EventIdentifier, Message, Logfile, User, ComputerName, Category, CategoryText,
                  DataHex, DataText, InsertionStrings});
}

QString ColumnKey(FieldId field) {
  return QStringLiteral("Col%1").arg(field, 2, 10, QLatin1Char('0'));
}

std::optional<ColumnMode> LoadColumnSet(const SettingsStore& settings, ColumnSet& set) {
  const QString section = QString::fromLatin1(kColumnSection);
  const QString mode = settings.GetSetting(section, kModeKey, QStringLiteral("0"));
  if (mode == u"0") {
    set = NormalColumnSet();
    return ColumnMode::Normal;
  }
  if (mode == u"1") {
    set = FullColumnSet();
    return ColumnMode::Full;
  }
  if (mode == u"2") {
    set.columnCount = 0;
    for (FieldId n = 1; n <= kFieldCount; ++n) {
      bool ok = false;
      const int value =
          settings.GetSetting(section, ColumnKey(n), QStringLiteral("-1")).trimmed().toInt(&ok);
      // A value that is no 16-bit number shows the field nowhere.
      set.fieldColumn[n] = ok && value >= -32768 && value <= 32767 ? qint16(value) : qint16(-1);
      if (set.fieldColumn[n] != -1) {
        ++set.columnCount;
      }
    }
    return ColumnMode::Custom;
  }
  return std::nullopt;
}

void SaveColumnMode(SettingsStore& settings, ColumnMode mode) {
  settings.SaveSetting(QString::fromLatin1(kColumnSection), kModeKey,
                       QString::number(static_cast<int>(mode)));
}

ColumnChooser::ColumnChooser(const ColumnSet& set,
                             const std::optional<std::vector<int>>& displayOrder) {
  for (int p = 0; p <= 15; ++p) {
    const FieldId n = set.FieldAt(p);
    if (n != 0) {
      m_yes.push_back({FieldCaption(n)});
    }
  }
  for (FieldId n = 1; n <= kFieldCount; ++n) {
    if (set.fieldColumn[n] == -1) {
      m_no.push_back({FieldCaption(n)});
    }
  }
  if (displayOrder) {
    const std::vector<Item> scratch = m_yes;
    for (size_t s = 0; s < displayOrder->size() && s < m_yes.size(); ++s) {
      const int from = (*displayOrder)[s];
      if (from >= 0 && from < static_cast<int>(scratch.size())) {
        m_yes[s] = scratch[from];
      }
    }
  }
}

void ColumnChooser::Add() {
  std::vector<Item> keep;
  bool any = false;
  for (const Item& item : m_no) {
    any = any || item.selected;
  }
  if (any) {
    for (const Item& item : m_no) {
      if (item.selected) {
        m_yes.push_back({item.caption});
      } else {
        keep.push_back({item.caption});
      }
    }
    m_no = std::move(keep);
  }
  m_buttonsEnabled = true;
}

void ColumnChooser::Remove() {
  bool any = false;
  for (const Item& item : m_yes) {
    any = any || item.selected;
  }
  if (any) {
    std::vector<Item> keep;
    for (const Item& item : m_yes) {
      if (item.selected) {
        m_no.push_back({item.caption});
      } else {
        keep.push_back({item.caption});
      }
    }
    m_yes = std::move(keep);
  }
  if (m_yes.empty()) {
    m_buttonsEnabled = false;
  }
}

void ColumnChooser::MoveUp() {
  for (size_t i = 1; i < m_yes.size(); ++i) {
    if (m_yes[i].selected) {
      std::swap(m_yes[i].caption, m_yes[i - 1].caption);
      m_yes[i - 1].selected = true;
      m_yes[i].selected = false;
      return;
    }
  }
}

void ColumnChooser::MoveDown() {
  for (size_t i = 0; i + 1 < m_yes.size(); ++i) {
    if (m_yes[i].selected) {
      std::swap(m_yes[i].caption, m_yes[i + 1].caption);
      m_yes[i].selected = false;
      m_yes[i + 1].selected = true;
      return;
    }
  }
}

void ColumnChooser::PressOK(SettingsStore& settings) const {
  std::array<int, kFieldCount + 1> position;
  position.fill(-1);
  for (size_t k = 0; k < m_yes.size(); ++k) {
    const FieldId n = FieldFromCaption(m_yes[k].caption);
    if (n != 0) {
      position[n] = static_cast<int>(k);
    }
  }
  const QString section = QString::fromLatin1(kColumnSection);
  for (FieldId n = 1; n <= kFieldCount; ++n) {
    settings.SaveSetting(section, ColumnKey(n), QString::number(position[n]));
  }
}

}  // namespace corvane
