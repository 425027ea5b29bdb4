// What only the Qt toolkit has to see to: Qt's own texts in the window's language.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

namespace {

TEST(TToolkitQtTest, QtsOwnTextsAreInBrazilianPortuguese) {
  EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo").toStdString(), "&Desfazer");
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "&Open").toStdString(), "&Open");
  EXPECT_EQ(QLocale().name().toStdString(), "pt_BR");
}

}  // namespace
