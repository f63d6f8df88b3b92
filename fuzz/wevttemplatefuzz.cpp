// Fuzz target: bytes read as a WEVT_TEMPLATE resource (a compiled event manifest). Every
// provider read must be found by its GUID, every event by its id and version, and a keyword
// lookup gives only keywords whose bits are all in the mask.
#include "events/messages/wevttemplate.h"

#include <cstdlib>

using namespace corvane::messages;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const WevtTemplate manifest = WevtTemplate::Parse(
      QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("fuzz"));
  qsizetype total = manifest.warnings().size();
  for (const WevtProvider& provider : manifest.providers()) {
    if (!manifest.Find(provider.guid)) std::abort();
    for (const WevtEvent& event : provider.events) {
      const WevtEvent* found = provider.FindEvent(event.id, event.version);
      if (!found || found->id != event.id || found->version != event.version) std::abort();
      for (const WevtName* keyword : provider.Keywords(event.keywords)) {
        if ((event.keywords & keyword->value) != keyword->value) std::abort();
        total += keyword->name.size();
      }
      if (const WevtName* task = provider.Task(event.task)) total += task->name.size();
      if (const WevtName* level = provider.Level(event.level)) total += level->name.size();
      if (const WevtName* opcode = provider.Opcode(event.task, event.opcode)) {
        total += opcode->name.size();
      }
    }
  }
  return total < 0 ? 1 : 0;
}
