/*
 * Publishes a PlayMusicViewController on D-Bus through two adaptors attached to one object.
 * refresh() drives it: it registers or withdraws the service as the controller's state demands,
 * then signals the properties that differ from the last snapshot in announced_. The player adaptor
 * keeps no playback state; it reads the controller when a property is asked for and passes
 * transport commands on as RemoteCommand values. A non-empty registered_ means that the service is
 * on the bus.
 */
#include "shell/qt/players/MprisService.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>

#include "playback/PlayMusicViewController.h"

namespace md {
namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

}  // namespace

MprisService::MprisService(PlayMusicViewController& music, QDBusConnection bus)
    : music_(music), bus_(std::move(bus)) {
    // ExportAdaptors publishes the adaptors found among the object's children, so both must exist
    // before registerService() runs. As children they are deleted with the service.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

MprisService::~MprisService() { unregisterService(); }

// On failure registered_ stays empty and no error is raised. refresh() calls this again each time
// the music is active, so a failed attempt is retried then.
void MprisService::registerService() {
    if (!registered_.isEmpty() || !bus_.isConnected()) return;
    // The object goes up before the name is taken, so a client that sees the name appear finds the
    // object already there.
    if (!bus_.registerObject(QString::fromLatin1(kObjectPath), this,
                             QDBusConnection::ExportAdaptors))
        return;
    // If the plain name is taken, process 4711 asks for the same name with ".instance4711" added.
    QString name = QString::fromLatin1(kServiceName);
    // A second process takes a name of its own.
    if (bus_.interface() && bus_.interface()->isServiceRegistered(name))
        name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    // Without a name the object is withdrawn too, leaving the path free for the next attempt.
    if (!bus_.registerService(name)) {
        bus_.unregisterObject(QString::fromLatin1(kObjectPath));
        return;
    }
    registered_ = name;
    // Starts the comparison from the values at registration, so the refresh() that registers does
    // not signal them all as changes.
    announced_ = playerProperties();
}

void MprisService::unregisterService() {
    if (registered_.isEmpty()) return;
    bus_.unregisterService(registered_);
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    registered_.clear();
    announced_.clear();
}

// The snapshot that refresh() compares. The keys go out on the bus and must match the adaptor's
// Q_PROPERTY names. Position is left out because MPRIS does not announce it through
// PropertiesChanged: it moves all the time, and clients read it when they need it.
QVariantMap MprisService::playerProperties() const {
    auto* player = findChild<MprisPlayerAdaptor*>();
    return {
        {QStringLiteral("PlaybackStatus"), player->playbackStatus()},
        {QStringLiteral("LoopStatus"), player->loopStatus()},
        {QStringLiteral("Shuffle"), player->shuffle()},
        {QStringLiteral("Metadata"), player->metadata()},
        {QStringLiteral("CanGoNext"), player->canGoNext()},
        {QStringLiteral("CanGoPrevious"), player->canGoPrevious()},
        {QStringLiteral("CanPlay"), player->canPlay()},
        {QStringLiteral("CanPause"), player->canPause()},
    };
}

void MprisService::refresh() {
    if (!music_.hasQueue() || !music_.isPlaying()) {
        unregisterService();
        return;
    }
    registerService();
    if (registered_.isEmpty()) return;
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it)
        if (announced_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    announced_ = now;
    if (changed.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The signal carries the interface, the changed values and a list of properties named without
    // a value. That list is empty because each change is sent with its new value.
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    bus_.send(signal);
}

QString MprisPlayerAdaptor::playbackStatus() const {
    const PlayMusicViewController& music = service_->music();
    // Tests whether there is an index, not what it is, so the first track, index 0, does not count
    // as stopped.
    if (!music.currentIndex()) return QStringLiteral("Stopped");
    return music.playButton().selected ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

QString MprisPlayerAdaptor::loopStatus() const {
    return service_->music().repeat() ? QStringLiteral("Playlist") : QStringLiteral("None");
}

bool MprisPlayerAdaptor::shuffle() const { return service_->music().shuffle(); }

QVariantMap MprisPlayerAdaptor::metadata() const {
    const PlayMusicViewController& music = service_->music();
    const auto index = music.currentIndex();
    // An index beyond the list gives an empty map rather than a read past the end.
    if (!index || *index >= music.files().size()) return {};
    const FileInfo& entry = music.files()[*index];
    // The track id must travel as a D-Bus object path, not a string, hence the explicit
    // QDBusObjectPath. Index 3 becomes "/org/melodrift/track/3", so the id names a place in the
    // list and not a file.
    QVariantMap data{
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(
             QDBusObjectPath(QStringLiteral("/org/melodrift/track/%1").arg(*index)))},
        {QStringLiteral("xesam:title"), QString::fromStdString(entry.name)},
        {QStringLiteral("xesam:url"),
         QUrl::fromLocalFile(QString::fromStdString(entry.fullPath())).toString()},
    };
    return data;
}

qlonglong MprisPlayerAdaptor::position() const {
    // MPRIS counts in microseconds: 12.5 s becomes 12500000.
    return static_cast<qlonglong>(service_->music().position() * 1e6);
}

bool MprisPlayerAdaptor::canGoNext() const { return service_->music().nextTrack().enabled; }
bool MprisPlayerAdaptor::canGoPrevious() const { return service_->music().prevTrack().enabled; }
// One button both plays and pauses, so its enabled state answers for both properties.
bool MprisPlayerAdaptor::canPlay() const { return service_->music().playButton().enabled; }
bool MprisPlayerAdaptor::canPause() const { return service_->music().playButton().enabled; }

void MprisPlayerAdaptor::Next() {
    service_->music().remoteControlReceivedWithEvent(RemoteCommand::NextTrack);
}
void MprisPlayerAdaptor::Previous() {
    service_->music().remoteControlReceivedWithEvent(RemoteCommand::PreviousTrack);
}
void MprisPlayerAdaptor::Pause() {
    service_->music().remoteControlReceivedWithEvent(RemoteCommand::Pause);
}
void MprisPlayerAdaptor::PlayPause() {
    service_->music().remoteControlReceivedWithEvent(RemoteCommand::TogglePlayPause);
}
// Sent as Pause, so a client's Stop and Pause have the same effect here.
void MprisPlayerAdaptor::Stop() {
    service_->music().remoteControlReceivedWithEvent(RemoteCommand::Pause);
}
void MprisPlayerAdaptor::Play() {
    service_->music().remoteControlReceivedWithEvent(RemoteCommand::Play);
}

}  // namespace md
