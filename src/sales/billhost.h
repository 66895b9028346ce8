#pragma once
// Everything a sales line or the entry row may touch outside itself, in one place. The sales panel
// implements it; the controls never reach into the window's children by name. The viewer's lines and
// its entry row have no host: they never edit anything.

#include <QString>

namespace kv {

class Denter;
class Lin;

class BillHost {
public:
    virtual ~BillHost() = default;

    // The sales panel's current line: the Top (twips, as text) of the line that last received the
    // focus ("Cursor") and its number 1 to 12 ("CURSOR2").
    virtual QString cursorTop() const = 0;
    virtual QString cursorLine() const = 0;

    // Shows the delete confirmation with the given question.
    virtual void showDeleteQuestion(const QString& question) = 0;

    // The sales panel's entry row (denter1).
    virtual Denter& entryRow() = 0;

    // Sales line n (1 to 12), or nullptr for any other number.
    virtual Lin* salesLine(int n) = 0;

    // LinesEnable and GTotalCalc over the twelve sales lines.
    virtual void linesEnable(bool enabled) = 0;
    virtual void gTotalCalc() = 0;
};

}  // namespace kv
