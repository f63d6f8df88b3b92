// The "Filter" dialog: six kinds of filter, one input each; OK puts the chosen one in force, or
// says beside the input what keeps it from doing so.
#pragma once

#include "filter/filterform.h"

#include <QDialog>

#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace corvane {

class FilterDialog : public QDialog {
  Q_OBJECT

 public:
  // current is the filter in force, which the date kinds keep part of.
  FilterDialog(FilterForm form, const Globals& current, QWidget* parent = nullptr);

  // What OK put in force; nothing after Cancel.
  const std::optional<FilterChange>& change() const { return m_change; }

  const FilterForm& form() const { return m_form; }
  QRadioButton* option(FilterKind kind) const { return m_options[size_t(kind)]; }
  QLineEdit* freeText() const { return m_txtFreeSearch; }
  QComboBox* recent() const { return m_cmbRecent; }
  QLineEdit* start() const { return m_txtStart; }
  QLineEdit* end() const { return m_txtEnd; }
  QTableWidget* customList() const { return m_lvFilter; }
  QComboBox* type() const { return m_cmbType; }
  QComboBox* source() const { return m_cmbSource; }
  QPushButton* okButton() const { return m_cmdOK; }
  // Why OK was refused, beside the input to mend; hidden while there is nothing to mend.
  QLabel* reason() const { return m_lblReason; }

 private:
  void PressOK();
  void ShowKind();
  void ShowReason();
  void FocusRefusedInput();
  QRect ReasonBand(FilterInput input) const;

  FilterForm m_form;
  const Globals& m_current;
  std::optional<FilterChange> m_change;
  std::array<QRadioButton*, 6> m_options = {};
  QLineEdit* m_txtFreeSearch = nullptr;
  QComboBox* m_cmbRecent = nullptr;
  QLineEdit* m_txtStart = nullptr;
  QLineEdit* m_txtEnd = nullptr;
  QTableWidget* m_lvFilter = nullptr;
  QComboBox* m_cmbType = nullptr;
  QComboBox* m_cmbSource = nullptr;
  QPushButton* m_cmdOK = nullptr;
  QLabel* m_lblReason = nullptr;
};

}  // namespace corvane
