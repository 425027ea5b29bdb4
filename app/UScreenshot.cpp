// Opens the window as the program does and saves a picture of it once it has been painted:
// tradulo-screenshot OUTPUT
#include <cstdio>
#include <string>

#include "UToolkit.h"
#include "UTradulo.h"
#include "UWindowDriver.h"

int main(int Argc, char** Argv) {
  UToolkit::TApplication Application(Argc, Argv);
  if (Argc != 2) {
    std::fprintf(stderr, "usage: tradulo-screenshot OUTPUT\n");
    return 2;
  }
  const std::string Output = Argv[1];
  UTradulo::FrmTradulo = new UTradulo::TFrmTradulo;
  int Result = 0;
  UWindowDriver::Later([&] {
    UWindowDriver::Wait(1000);
    UTradulo::TFrmTradulo& Form = *UTradulo::FrmTradulo;
    if (!UWindowDriver::SaveWindowPicture(Form, Output)) Result = 1;
    std::printf("font: %s %dpx\n", Form.FontFamily().c_str(), Form.FontHeight());
    Form.Close();
  });
  Application.Run(*UTradulo::FrmTradulo);
  delete UTradulo::FrmTradulo;
  return Result;
}
