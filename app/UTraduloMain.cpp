// The program entry: the application object, the window (given the file named on the command
// line, if any), the event loop until the window has been closed.
#include <signal.h>

#include "UToolkit.h"
#include "UTradulo.h"

int main(int Argc, char** Argv) {
#ifndef _WIN32
  // A closed pipe or the file-size limit fails the write (EPIPE, EFBIG) and the run says so.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
#endif
  UToolkit::TApplication Application(Argc, Argv);
  UTradulo::FrmTradulo = new UTradulo::TFrmTradulo;
  UTradulo::FrmTradulo->TakeParams(UToolkit::ParamStrs());
  Application.Run(*UTradulo::FrmTradulo);
  delete UTradulo::FrmTradulo;
  return 0;
}
