// What the window and toolkit tests share: a dialog service that answers from a script and
// records every box, and a main() that creates the application object once.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UToolkit.h"

namespace UTestSupport {

struct TShownMessage {
  UToolkit::TMessageKind Kind;
  std::string Caption;
  std::string Text;
};

// Answers the file dialogs from a queue and records every box instead of showing it.
// AtDialog, when set, runs while a dialog or box is "open".
class TScriptedDialogs : public UToolkit::TDialogService {
 public:
  std::vector<TShownMessage> Messages;
  std::vector<UToolkit::TFileDialogRequest> Requests;
  std::deque<std::optional<std::string>> Answers;
  std::function<void()> AtDialog;

  void MessageBox(UToolkit::TMessageKind Kind, const std::string& Caption,
                  const std::string& Text) override {
    Messages.push_back({Kind, Caption, Text});
    if (AtDialog) AtDialog();
  }

  std::optional<std::string> FileDialog(const UToolkit::TFileDialogRequest& Request) override {
    Requests.push_back(Request);
    if (AtDialog) AtDialog();
    if (Answers.empty()) {
      ADD_FAILURE() << "a file dialog was opened without an answer ready";
      return std::nullopt;
    }
    std::optional<std::string> Answer = Answers.front();
    Answers.pop_front();
    return Answer;
  }
};

// The tests' main: the application object is created once, after the tests have been
// listed (listing needs no display).
inline int RunWindowTests(int Argc, char** Argv) {
  ::testing::InitGoogleTest(&Argc, Argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  UToolkit::TApplication Application(Argc, Argv);
  return RUN_ALL_TESTS();
}

}  // namespace UTestSupport
