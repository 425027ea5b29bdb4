// A top-level window kept centred on its screen (or on the whole desktop).
#pragma once

#include <QObject>
#include <QWidget>

namespace UToolkit::NativeQt {

// Keeps a top-level window centred: placed when first shown, and placed again once a window
// manager has put its frame around it, since only then is its outer size known. Owned by the
// window.
class TCentring : public QObject {
 public:
  // Desktop: the area of all monitors together, whose own offset is not added; otherwise
  // the window's screen.
  TCentring(QWidget& Window, bool Desktop);
  void Place();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QWidget& Window;
  bool Desktop;
  bool Placed = false;
  bool Framed = false;
};

}  // namespace UToolkit::NativeQt
