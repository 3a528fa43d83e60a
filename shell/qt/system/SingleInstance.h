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
// only its user may open; a later start hands its arguments and working folder over and exits.
// The first instance resolves the arguments (paths against the caller's folder), announces them
// and raises its window.
//
// Main thread only, except forward(), which blocks and may run on any thread.
class SingleInstance final : public QObject {
    Q_OBJECT

  public:
    // The socket name for a configuration folder: the same folder always gives the same name.
    static QString serverName(const QString& configFolder);

    // An argument as the first instance should open it: addresses stay as they are, a path that
    // exists relative to `workingFolder` becomes absolute, anything else stays as given.
    static QString resolveArgument(const QString& argument, const QString& workingFolder);

    // Hands the arguments to a running first instance. True when it took them (the caller then
    // exits with status 0); false when none runs or it did not answer within `timeoutMs`.
    static bool forward(const QString& name, const QStringList& arguments,
                        const QString& workingFolder, int timeoutMs = 5000);

    explicit SingleInstance(QString name, QObject* parent = nullptr);

    // Starts listening; false when another instance answers on the name or the socket cannot be
    // made. A socket left behind by a crashed instance is replaced.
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
