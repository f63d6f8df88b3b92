// A message box as the core decides it: its text, title, icon and buttons. The window shows it.
#pragma once

#include <QString>

namespace corvane {

struct Notice {
  enum class Icon { None, Information, Warning, Question };
  QString text;
  QString title;  // "Corvane" unless a box says otherwise; empty for the application's name
  Icon icon = Icon::None;
  bool okCancel = false;  // OK and Cancel buttons instead of OK alone

  bool operator==(const Notice&) const = default;
};

}  // namespace corvane
