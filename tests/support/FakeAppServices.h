#pragma once

#include "app/MainAppDelegate.h"
#include "conversion/FfmpegMediaConverter.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/posix/CurlUrlLoader.h"
#include "tests/support/FakeApplication.h"
#include "tests/support/FakeAudioSession.h"
#include "tests/support/FakeBackgroundTask.h"
#include "tests/support/FakeBrowserData.h"
#include "tests/support/FakeCredentialStore.h"
#include "tests/support/FakeFileOpener.h"
#include "tests/support/FakeMediaStore.h"
#include "tests/support/FakeMediaTools.h"
#include "tests/support/FakeMountTable.h"
#include "tests/support/FakeQueuePlayer.h"
#include "tests/support/FakeReachability.h"
#include "tests/support/FakeRemoteControlEvents.h"
#include "tests/support/FakeScreens.h"
#include "tests/support/FakeVideoPlayer.h"
#include "tests/support/FakeWebViewFactory.h"
#include "tests/support/VirtualRunLoop.h"

namespace md::test {

// The services a launched application is given, on the virtual clock with fakes for the
// host's ports, the real URL loader (which reaches only the test's own servers) and the real
// conversion engine (loaded on the first conversion). A test
// fixture derives from it, so that everything it holds outlives the application under test.
struct FakeAppServices {
    VirtualRunLoop loop;
    CookieStore cookies{loop};
    HostTrust trust;
    CurlUrlLoader loader{loop, cookies, trust};
    FakeBackgroundTask backgroundTask;
    FakeAudioSession audio;
    FakeRemoteControlEvents remote;
    FakeBrowserData browserData;
    FakeWebViewFactory webViews{loop};
    FakeMediaTools mediaTools;
    FakeMountTable mountTable;
    FakeMediaStore mediaStore;
    FakeFileOpener fileOpener;
    FfmpegMediaConverter converter;
    FakeQueuePlayerFactory queuePlayers{loop, loop};
    FakeVideoPlayerFactory videoPlayers{loop, loop};
    FakeScreens screens;
    FakeApplication application;
    FakeReachability reachability;
    FakeCredentialStore keyring;
    FakeCredentialStore passcodeFile;
    AppServices services{loop,         loop,       loader,      trust,        backgroundTask,
                         audio,        remote,     browserData, webViews,     mediaTools,
                         mountTable,   mediaStore, fileOpener,  converter,    queuePlayers,
                         videoPlayers, screens,    application, reachability, keyring,
                         passcodeFile};
};

}  // namespace md::test
