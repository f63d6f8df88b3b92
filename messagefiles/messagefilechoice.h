// Where the window's descriptions come from, as the person chose it in File > "Message Files..."
// and as the settings keep it, and the EVTX reader's Descriptions made from that choice:
//
//   MessageFileChoice choice = ReadMessageFileChoice(settings);
//   Result<evtx::Descriptions> made = MakeDescriptions(choice, QLocale().name());
//
// Settings: [Descriptions] Source = "automatic" (the default), "tree", "catalogs" or "none";
// Tree = the folder; Catalog1, Catalog2, ... = the catalogs in the order they are asked.
#pragma once

#include "events/source/evtx/evtxbackend.h"
#include "events/source/result.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

class SettingsStore;

struct MessageFileChoice {
  enum class Kind { Automatic, Tree, Catalogs, None };
  Kind kind = Kind::Automatic;
  QString tree;          // Tree: a folder in (or the root of) a Windows installation
  QStringList catalogs;  // Catalogs: the first that knows a message wins

  bool operator==(const MessageFileChoice&) const = default;
};

// The stored choice; automatic when none is stored. A Source the program does not know is
// read as automatic and said in `problem` (when given).
MessageFileChoice ReadMessageFileChoice(const SettingsStore& settings, QString* problem = nullptr);
// Replaces the stored choice (catalog keys beyond the new list are removed).
void SaveMessageFileChoice(SettingsStore& settings, const MessageFileChoice& choice);

// The Descriptions for the choice, for a user of `language` ("de-DE"): a tree is checked to be
// one (a Windows/System32 folder with a registry hive), each catalog is read whole. An error
// names the folder or file and says what to do.
Result<evtx::Descriptions> MakeDescriptions(const MessageFileChoice& choice,
                                            const QString& language);

// What the window starts with: the stored choice's Descriptions, or, when the choice cannot be
// used any longer (a catalog removed since), automatic descriptions and the message that says
// why, to be shown once the window is up.
struct StartDescriptions {
  evtx::Descriptions descriptions;
  std::optional<QString> notice;
};
StartDescriptions DescriptionsAtStart(const SettingsStore& settings, const QString& language);

}  // namespace corvane
