// The Message Files dialog (frmMessageFiles): where descriptions come from, as its core half
// (messagefilesform.h) decides; OK keeps the choice only when it can be used.
#pragma once

#include "messagefiles/messagefilesform.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace corvane {

class MessageFilesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MessageFilesDialog(MessageFilesForm form, QWidget* parent = nullptr);

  // After OK: what is now in force.
  const std::optional<MessageFilesChange>& change() const { return m_change; }
  const MessageFilesForm& form() const { return m_form; }

  QRadioButton* option(MessageFileChoice::Kind kind) const { return m_options[int(kind)]; }
  QLineEdit* treeInput() const { return m_txtTree; }
  QListWidget* catalogList() const { return m_lstCatalogs; }
  QPushButton* addButton() const { return m_cmdAdd; }
  QPushButton* removeButton() const { return m_cmdRemove; }
  QPushButton* upButton() const { return m_cmdUp; }
  QPushButton* downButton() const { return m_cmdDown; }
  QPushButton* okButton() const { return m_cmdOK; }
  // Where a refusal is shown; hidden while there is none.
  QLabel* refusal() const { return m_lblRefusal; }

  // OK: checks the choice; accepts, or shows why not beside the input it concerns.
  void TryAccept();

 private:
  void Draw();
  void FillCatalogs(int selected);
  void BrowseTree();
  void AddCatalogs();

  MessageFilesForm m_form;
  std::optional<MessageFilesChange> m_change;
  QRadioButton* m_options[4] = {};
  QLineEdit* m_txtTree = nullptr;
  QPushButton* m_cmdBrowse = nullptr;
  QListWidget* m_lstCatalogs = nullptr;
  QPushButton* m_cmdAdd = nullptr;
  QPushButton* m_cmdRemove = nullptr;
  QPushButton* m_cmdUp = nullptr;
  QPushButton* m_cmdDown = nullptr;
  QPushButton* m_cmdOK = nullptr;
  QLabel* m_lblRefusal = nullptr;
};

}  // namespace corvane
