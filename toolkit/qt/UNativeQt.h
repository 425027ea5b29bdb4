// The Qt side of the toolkit: the widget behind each control.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

#include "UControls.h"

namespace UToolkit {

struct TNative {
  TControl* Control = nullptr;
  QWidget* Widget = nullptr;
  bool Closing = false;       // a form's close is being taken
  bool InCloseEvent = false;  // a form is inside its close event
};

namespace NativeQt {

// The control a widget shows, or nullptr.
TControl* ControlOf(const QWidget* Widget);
inline QWidget* WidgetOf(const TControl& Control) { return Control.Native()->Widget; }
// The caret of a read-only edit as drawn now (for the window tests).
bool CaretDrawn(const TControl& Edit);
QRect CaretRect(const TControl& Edit);
// The width a message box needs for its caption in a title bar.
int CaptionWidth(const QString& Caption);
// Qt's settings pointed where nothing can be saved (before the application is made).
void KeepNoSettings();

inline QString Q(const std::string& Text) { return QString::fromStdString(Text); }
inline std::string S(const QString& Text) { return Text.toStdString(); }

}  // namespace NativeQt

}  // namespace UToolkit
