// The Message Files dialog without its widgets: the choice being edited (automatic, a Windows
// tree, catalogs in order, or none), which inputs are in use for it, and what OK decides: the
// choice with the Descriptions it makes, or why it cannot be used, shown in the dialog.
#pragma once

#include "messagefiles/messagefilechoice.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace corvane {

// OK's outcome when the choice can be used: kept in the settings, and in force for the next
// load (the window lists the current one again).
struct MessageFilesChange {
  MessageFileChoice choice;
  evtx::Descriptions descriptions;
};

// OK's outcome when it cannot: the reason, and the input it concerns, which takes the focus.
struct MessageFilesRefusal {
  enum class Input { Tree, Catalogs };
  QString text;
  Input input = Input::Tree;
};

class MessageFilesForm {
 public:
  static constexpr const char* kTitle = "Message Files";
  static constexpr const char* kIntro =
      "Windows logs hold an event's values, not its sentence. Corvane composes the description "
      "Windows would show from the message files of the installation the log came from. An "
      "event's own rendering and the log's LocaleMetaData file always come first.";
  static constexpr const char* kAutomaticCaption =
      "&Automatic: the Windows installation the opened logs lie in";
  static constexpr const char* kTreeCaption = "A Windows &installation:";
  static constexpr const char* kCatalogsCaption =
      "Message &catalogs (corvane-query --make-catalog), searched in order:";
  static constexpr const char* kNoneCaption = "&None: show the event's data, no descriptions";

  // `current`: the choice in force; `language`: the user's ("de-DE"), for the catalogs.
  MessageFilesForm(MessageFileChoice current, QString language);

  const MessageFileChoice& choice() const { return m_choice; }
  void SetKind(MessageFileChoice::Kind kind) { m_choice.kind = kind; }
  void SetTree(const QString& folder) { m_choice.tree = folder; }
  // Appends the files not listed yet, in their order; the place of the first one added (or
  // of the first already listed), -1 when `files` is empty.
  int AddCatalogs(const QStringList& files);
  void RemoveCatalog(int index);
  // Moves the catalog one place up (-1) or down (+1); its new place.
  int MoveCatalog(int index, int step);

  // Which inputs are in use: the tree's field and its button only for a tree, the catalogs'
  // list and buttons only for catalogs.
  bool TreeInputsEnabled() const { return m_choice.kind == MessageFileChoice::Kind::Tree; }
  bool CatalogInputsEnabled() const { return m_choice.kind == MessageFileChoice::Kind::Catalogs; }
  struct CatalogButtons {
    bool remove = false;
    bool up = false;
    bool down = false;
  };
  CatalogButtons CatalogButtonsFor(int selected) const;

  // Checks the tree or reads the catalogs (which may take a moment for a large one).
  std::variant<MessageFilesChange, MessageFilesRefusal> Accept() const;

 private:
  MessageFileChoice m_choice;
  QString m_language;
};

}  // namespace corvane
