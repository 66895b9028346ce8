#pragma once
// A check that the program starts, for the package's test: with KAVOLAR_START_CHECK set, message boxes
// are written to the error output instead of being shown, and the program ends as soon as its main
// window is on the screen. Without the variable it does nothing.
// It lives in the program rather than in a test: the package's test starts the shipped program itself.

#include "display/messages.h"

namespace kv {

class StartCheck : public MessageService {
public:
    StartCheck();
    ~StartCheck() override;
    StartCheck(const StartCheck&) = delete;
    StartCheck& operator=(const StartCheck&) = delete;

    // Writes "kavolar: message: TEXT" to the error output.
    void show(const QString& text, const QString& title, MessageIcon icon) override;
    // Writes "kavolar: main window shown, data file PATH" and ends the program once events are handled.
    void mainWindowShown(const QString& dataFilePath);

    static constexpr const char* kVariable = "KAVOLAR_START_CHECK";

private:
    bool m_active;
};

}  // namespace kv
