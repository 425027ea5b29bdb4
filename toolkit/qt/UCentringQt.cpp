/*
 * Centres a window: Place moves its outer frame to the middle of the screen or desktop, and the
 * window's event filter places it again once a frame first changes the outer size.
 */
#include "UCentringQt.h"

#include <QEvent>
#include <QScreen>

namespace UToolkit::NativeQt {

TCentring::TCentring(QWidget& Window, bool Desktop)
    : QObject(&Window), Window(Window), Desktop(Desktop) {
  Window.installEventFilter(this);
}

void TCentring::Place() {
  Placed = true;
  const QSize Outer = Window.frameGeometry().size();
  if (Desktop) {
    const QRect Area = Window.screen()->virtualGeometry();
    // The desktop's own offset is not added: a 3840-wide area and an 800-wide frame give x = 1520.
    Window.move((Area.width() - Outer.width()) / 2, (Area.height() - Outer.height()) / 2);
  } else {
    const QRect Area = Window.screen()->geometry();
    Window.move(Area.left() + (Area.width() - Outer.width()) / 2,
                Area.top() + (Area.height() - Outer.height()) / 2);
  }
}

bool TCentring::eventFilter(QObject* /*Watched*/, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::Show:
      // A message box settles its size in its own show event, and places itself then.
      if (!Placed && Desktop) Place();
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
      // Framed limits this second placement to one.
      if (Placed && !Framed && Window.frameGeometry().size() != Window.size()) {
        Framed = true;
        Place();
      }
      break;
    default:
      break;
  }
  // Events pass on unfiltered.
  return false;
}

}  // namespace UToolkit::NativeQt
