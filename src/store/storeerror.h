#pragma once
// Every failure of the data store crosses its boundary as one exception type with a stable number.

#include <QString>
#include <stdexcept>

namespace kv {

class StoreError : public std::runtime_error {
public:
    // The numbers are shown to the user (start-up failure message) and must never change.
    enum Code : int {
        Failure = 3000,            // the file could not be read or written (disk, I/O, out of space)
        NoCurrentRecord = 3021,    // a read on an empty table
        TooManyRecords = 3022,     // the counter table holds more than one record
        FileMissing = 3024,        // the data file is not where the settings say
        NoPermission = 3033,       // the server refuses this till's login a right on a table the program uses
        NotADatabase = 3031,       // the file is not a database, or the password does not match it
        Damaged = 3049,            // the file is a database but damaged
        CannotOpen = 3051,         // the file exists but cannot be opened for reading and writing
        TableMissing = 3078,       // a table the program needs is not in the file
        ServerUnreachable = 3151,  // the data server cannot be reached, or refuses the connection
        Locked = 3260,             // another program holds the file locked for too long
        FieldMissing = 3265,       // a field the program needs is not in its table
        RefusedValue = 3421,       // a text refused by a number field; a number that is not finite
        NullValue = 94,            // a field the program needs holds no value; a counter holds no whole number
    };

    // The message is the program's own words; detail, when there is one, the engine's own text behind it
    // (a server's English), which only the support tool shows (kavolar-admin --verbose).
    StoreError(Code code, const QString& message, const QString& detail = QString())
        : std::runtime_error(message.toStdString()), m_code(code), m_message(message), m_detail(detail)
    {}

    // What a Locked error says, whatever the engine's own text.
    static QString lockNotReleasedText()
    {
        return QStringLiteral("another till or program holds the data locked and did not release it in time "
                              "(error 3260)");
    }

    Code code() const { return m_code; }
    QString message() const { return m_message; }
    QString detail() const { return m_detail; }

private:
    Code m_code;
    QString m_message;
    QString m_detail;
};

// The connection to the data server dropped, or was given up, before the operation's transaction was
// committed: the server rolled back what it had begun. message() says so in the program's words.
class ConnectionDropped : public StoreError {
public:
    using StoreError::StoreError;
};

// A save lost its connection at the commit, and whether it was stored could not be found out.
class SaveOutcomeUnknown : public StoreError {
public:
    explicit SaveOutcomeUnknown(const QString& message) : StoreError(StoreError::Failure, message) {}
};

// A save lost its connection at the commit, and the server, asked on a new connection, shows that it was
// not stored: the same work may be done again.
class SaveNotStored : public StoreError {
public:
    explicit SaveNotStored(const QString& message) : StoreError(StoreError::Failure, message) {}
};

// The server's data is being replaced (kavolar-admin restore or copy): no till starts or works on it meanwhile.
class DataBeingReplaced : public StoreError {
public:
    explicit DataBeingReplaced(const QString& message) : StoreError(StoreError::Locked, message) {}
};

}  // namespace kv
