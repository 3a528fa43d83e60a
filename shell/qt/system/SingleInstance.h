#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLocalServer;
class QLocalSocket;

namespace md {

// One running application per configuration folder. The first start listens on a local socket
// only its user may open, in the user's private runtime folder; a later start hands its arguments
// and working folder over and exits. The first instance resolves the arguments (paths against the
// caller's folder), announces them and raises its window. Both ends check that the other runs as
// the same user: a socket of someone else's is never used, and the start goes on without one.
//
// Main thread only, except forward(), which blocks and may run on any thread.
class SingleInstance final : public QObject {
    Q_OBJECT

  public:
    // The socket's path for a configuration folder: the same folder always gives the same path,
    // inside $XDG_RUNTIME_DIR, or inside a folder of /tmp named for the user and open to nobody
    // else when that is unset or not the user's own. Empty, said on stderr, when neither can be
    // had.
    static QString serverName(const QString& configFolder);
    // The user's private folder for the socket, made when missing; empty when a folder of that
    // name is not the user's alone.
    static QString runtimeFolder();

    // An argument as the first instance should open it: addresses stay as they are, a path that
    // exists relative to `workingFolder` becomes absolute, anything else stays as given.
    static QString resolveArgument(const QString& argument, const QString& workingFolder);

    // Hands the arguments to a running first instance. True when it took them (the caller then
    // exits with status 0); false when none runs, it did not answer within `timeoutMs`, or the
    // socket is someone else's (nothing is sent then, and stderr says so).
    static bool forward(const QString& name, const QStringList& arguments,
                        const QString& workingFolder, int timeoutMs = 5000);

    explicit SingleInstance(QString name, QObject* parent = nullptr);

    // Starts listening; false when another instance answers on the name or the socket cannot be
    // made. A socket left behind by a crashed instance is replaced; one of another user's is left
    // alone (stderr says so).
    bool listen();
    // The window raised when arguments arrive; may be none.
    void setWindow(QWidget* window) { window_ = window; }

  signals:
    // The forwarded arguments, resolved, in their order.
    void argumentsReceived(const QStringList& arguments);

  private:
    void accept();
    void read(QLocalSocket* socket);

    QString name_;
    QLocalServer* server_ = nullptr;
    QPointer<QWidget> window_;
};

}  // namespace md
