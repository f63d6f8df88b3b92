// The Message Files dialog's logic.
#include "messagefiles/messagefilesform.h"

#include <utility>

namespace corvane {

// Holds the choice being edited and the rules for changing it, leaving the dialog to show the
// result. Edits alter m_choice in memory only; the disk is not consulted until Accept passes a
// trimmed copy through MakeDescriptions, which leaves the form itself as it was.
MessageFilesForm::MessageFilesForm(MessageFileChoice current, QString language)
    : m_choice(std::move(current)), m_language(std::move(language)) {}

int MessageFilesForm::AddCatalogs(const QStringList& files) {
  int first = -1;
  for (const QString& file : files) {
    if (file.isEmpty()) {
      continue;
    }
    // A file already listed keeps its place. With a and b listed, adding b and c puts c at 2 and
    // returns 1, the place of b.
    int at = int(m_choice.catalogs.indexOf(file));
    if (at < 0) {
      m_choice.catalogs.append(file);
      at = int(m_choice.catalogs.size()) - 1;
    }
    if (first < 0) {
      first = at;
    }
  }
  return first;
}

void MessageFilesForm::RemoveCatalog(int index) {
  if (index >= 0 && index < m_choice.catalogs.size()) {
    m_choice.catalogs.removeAt(index);
  }
}

int MessageFilesForm::MoveCatalog(int index, int step) {
  const int to = index + step;
  // A step past either end, or an index of -1 for no selection, changes nothing and returns the
  // index given, so the caller's selection stays.
  if (index < 0 || index >= m_choice.catalogs.size() || to < 0 || to >= m_choice.catalogs.size()) {
    return index;
  }
  m_choice.catalogs.swapItemsAt(index, to);
  return to;
}

MessageFilesForm::CatalogButtons MessageFilesForm::CatalogButtonsFor(int selected) const {
  CatalogButtons buttons;
  if (!CatalogInputsEnabled() || selected < 0 || selected >= m_choice.catalogs.size()) {
    return buttons;
  }
  buttons.remove = true;
  buttons.up = selected > 0;
  buttons.down = selected + 1 < m_choice.catalogs.size();
  return buttons;
}

std::variant<MessageFilesChange, MessageFilesRefusal> MessageFilesForm::Accept() const {
  // The inputs of the kinds not chosen are kept too, so that switching back finds them.
  MessageFileChoice kept = m_choice;
  kept.tree = kept.tree.trimmed();
  Result<evtx::Descriptions> made = MakeDescriptions(kept, m_language);
  if (!made) {
    // Automatic and None cannot fail, so a refusal that does not concern the catalogs concerns the
    // tree.
    return MessageFilesRefusal{made.error().Describe(),
                               m_choice.kind == MessageFileChoice::Kind::Catalogs
                                   ? MessageFilesRefusal::Input::Catalogs
                                   : MessageFilesRefusal::Input::Tree};
  }
  return MessageFilesChange{std::move(kept), std::move(made).value()};
}

}  // namespace corvane
