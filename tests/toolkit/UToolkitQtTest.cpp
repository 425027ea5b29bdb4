// What only the Qt toolkit has to see to: Qt's own texts in the window's language, and a form
// that a screen reader takes for a window.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QLocale>

#include "UControls.h"
#include "UNativeQt.h"

namespace {

TEST(TToolkitQtTest, QtsOwnTextsAreInBrazilianPortuguese) {
  EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo").toStdString(), "&Desfazer");
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "&Open").toStdString(), "&Open");
  EXPECT_EQ(QLocale().name().toStdString(), "pt_BR");
}

TEST(TToolkitQtTest, AScreenReaderTakesAFormForAWindowNamedByItsCaption) {
  UToolkit::TForm Form;
  Form.SetCaption("Janela");
  QAccessibleInterface* Accessible =
      QAccessible::queryAccessibleInterface(UToolkit::NativeQt::WidgetOf(Form));
  ASSERT_NE(Accessible, nullptr);
  EXPECT_EQ(Accessible->role(), QAccessible::Window);
  EXPECT_EQ(Accessible->text(QAccessible::Name).toStdString(), "Janela");
}

}  // namespace
