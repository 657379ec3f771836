// kavrel-wallbench --port P --tiles N [--seconds S] [--channels C]
//                  [--loop-filter-skip 0|1] [--overload-us U]
// kavrel-wallbench --url rtsp://... --tiles N [...]
//
// What a wall of tiles costs: N video windows in a grid filling a 1920x1080
// window (offscreen), each fed by a viewing session of its own from the
// server on 127.0.0.1:P (channel i mod C), as the wall view builds them.
// Over S seconds (default 20) from the moment every tile showed a picture it
// prints, per tile, the pictures shown per second and the longest wait
// between two of them; the CPU of the whole process per second; the
// resident memory; how many tiles decode key frames only or skip the loop
// filter; and the user-interface thread's longest lateness on a 20 ms timer
// (a frozen window shows here).
//   --loop-filter-skip 0  decode small tiles with the loop filter all the same
//   --overload-us U       add a busy U microseconds to every decode (as if the
//                         machine were that much slower)
//   --url U               every tile plays the RTSP stream U instead (each a
//                         connection of its own, as a wall of cameras), or the
//                         ONVIF camera U (onvif://admin:admin@host:port)
//   --stream main|sub     of an ONVIF camera with two streams, which (default sub,
//                         as a wall tile plays)
// bench/frame_cost.sh runs it (lines w, x, y, z, r).

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/NetworkBringUp.h"
#include "app/ViewingSession.h"
#include "bench/frame/ProcessMeasures.h"
#include "config/ConfigStore.h"
#include "platform/ReturnableHeap.h"
#include "settings/HistoryStore.h"
#include "skin/MessageBox.h"
#include "video/CVideoAtom.h"

namespace {

using kavrel::bench::CpuSeconds;
using kavrel::bench::StatusKb;

// One tile's pictures, counted on the user-interface thread as they are shown.
struct TileRecord {
    kavrel::CVideoAtom* video = nullptr;
    std::unique_ptr<kavrel::ViewingSession> session;
    int shown = 0;
    qint64 lastAt = -1;  // ms on the bench clock
    qint64 longestGap = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    int tiles = 16;
    int seconds = 20;
    int channels = 1;
    bool loopFilterSkip = true;
    int overloadUs = 0;
    QString url;
    kavrel::StreamSize stream = kavrel::StreamSize::kSub;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--url") == 0)
            url = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--port") == 0)
            port = value;
        else if (std::strcmp(argv[i], "--tiles") == 0)
            tiles = value;
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = value;
        else if (std::strcmp(argv[i], "--channels") == 0)
            channels = value;
        else if (std::strcmp(argv[i], "--loop-filter-skip") == 0)
            loopFilterSkip = value != 0;
        else if (std::strcmp(argv[i], "--stream") == 0)
            stream = std::strcmp(argv[i + 1], "main") == 0 ? kavrel::StreamSize::kMain
                                                           : kavrel::StreamSize::kSub;
        else if (std::strcmp(argv[i], "--overload-us") == 0)
            overloadUs = value;
    }
    if ((port <= 0 && url.isEmpty()) || tiles <= 0 || tiles > 64 || seconds <= 0 || channels <= 0) {
        std::fprintf(stderr,
                     "usage: kavrel-wallbench --port P | --url U --tiles N [--seconds S]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the viewer runs, so that its memory is what is measured.
    kavrel::KeepLargeBlocksReturnable();
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    kavrel::SetConfigFilePath(scratch.filePath("config.txt").toStdU16String());
    kavrel::SetSettingsStoreFile(scratch.filePath("settings.ini").toStdU16String());
    kavrel::SetNetworkBringUp([] { return true; });
    kavrel::SetMessageBoxHandler([](QWidget*, const QString&, const QString&,
                                    QMessageBox::StandardButtons,
                                    QMessageBox::Icon) { return QMessageBox::No; });

    QWidget wall;
    wall.resize(1920, 1080);
    wall.show();
    const int columns = int(std::ceil(std::sqrt(double(tiles))));
    const int rows = (tiles + columns - 1) / columns;
    const kavrel::ServerSettings server =
        url.isEmpty() ? kavrel::ServerSettings{u"127.0.0.1", QString::number(port).toStdU16String(),
                                               u"admin", u"admin", 0}
                      : kavrel::ServerSettings{url.toStdU16String(), u"", u"", u"", 0};
    QElapsedTimer clock;
    clock.start();
    std::vector<TileRecord> records(static_cast<size_t>(tiles));
    for (int index = 0; index < tiles; ++index) {
        TileRecord& record = records[size_t(index)];
        auto* video = new kavrel::CVideoAtom(&wall);
        video->setGeometry((index % columns) * 1920 / columns, (index / columns) * 1080 / rows,
                           1920 / columns, 1080 / rows);
        video->SetFullScreen(true, false);  // the picture fills the tile, as in the wall
        video->SetKeepAspect(true);         // the viewer's default
        kavrel::SkipOptions skip;
        skip.loopFilterWhenSmall = loopFilterSkip;
        video->Pipeline().SetSkipOptions(skip);
        video->Pipeline().SetDecodeOverload(std::chrono::microseconds(overloadUs));
        record.video = video;
        record.session = std::make_unique<kavrel::ViewingSession>();
        record.session->Attach(video, 0);
        record.session->SetServer(server);
        record.session->SetStreamSize(stream);
        QObject::connect(video, &kavrel::CVideoAtom::pictureShown, [&record, &clock] {
            const qint64 now = clock.elapsed();
            if (record.lastAt >= 0)
                record.longestGap = std::max(record.longestGap, now - record.lastAt);
            record.lastAt = now;
            ++record.shown;
        });
        record.session->Start(index % channels);
    }

    // Until every tile showed a picture (or 60 s).
    {
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (clock.elapsed() > 60000 ||
                std::all_of(records.begin(), records.end(),
                            [](const TileRecord& r) { return r.shown > 0; }))
                wait.quit();
        });
        poll.start(50);
        wait.exec();
    }
    const int started = int(std::count_if(records.begin(), records.end(),
                                          [](const TileRecord& r) { return r.shown > 0; }));
    if (started < tiles)
        std::fprintf(stderr, "kavrel-wallbench: only %d of %d tiles showed a picture\n", started,
                     tiles);

    for (TileRecord& record : records) {
        record.shown = 0;
        record.longestGap = 0;
        record.lastAt = clock.elapsed();  // a tile that never shows one counts from here
    }
    qint64 lateness = 0;
    qint64 tickDue = clock.elapsed() + 20;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        lateness = std::max(lateness, now - tickDue);
        tickDue = now + 20;
    });
    ticker.start(20);
    long peakRss = 0;
    QTimer rssPoll;
    QObject::connect(&rssPoll, &QTimer::timeout,
                     [&] { peakRss = std::max(peakRss, StatusKb("VmRSS:")); });
    rssPoll.start(500);
    const double cpuBefore = CpuSeconds();
    const qint64 startAt = clock.elapsed();
    {
        QEventLoop measure;
        QTimer::singleShot(seconds * 1000, &measure, &QEventLoop::quit);
        measure.exec();
    }
    const double cpu = CpuSeconds() - cpuBefore;
    const qint64 endAt = clock.elapsed();
    const double wallSeconds = double(endAt - startAt) / 1000.0;
    ticker.stop();
    rssPoll.stop();
    peakRss = std::max(peakRss, StatusKb("VmRSS:"));

    std::vector<double> fps;
    qint64 worstGap = 0;
    int keyOnly = 0;
    int unfiltered = 0;
    for (TileRecord& record : records) {
        record.longestGap = std::max(record.longestGap, endAt - record.lastAt);
        fps.push_back(double(record.shown) / wallSeconds);
        worstGap = std::max(worstGap, record.longestGap);
        keyOnly += record.video->Pipeline().KeyFramesOnly() ? 1 : 0;
        unfiltered += record.video->Pipeline().LoopFilterSkipped() ? 1 : 0;
    }
    const QSize tileSize = records.front().video->PictureArea().size();
    const QSize source = records.front().video->LatestPictureSource();
    std::sort(fps.begin(), fps.end());
    std::printf(
        "tiles %d (%dx%d grid), tile %dx%d, decoded %dx%d, loop-filter skip %s, "
        "overload %d us\n",
        tiles, columns, rows, tileSize.width(), tileSize.height(), source.width(), source.height(),
        loopFilterSkip ? "on" : "off", overloadUs);
    std::printf("tile_fps min %.1f median %.1f max %.1f\n", fps.front(), fps[fps.size() / 2],
                fps.back());
    std::printf("longest_gap_ms %lld\n", (long long)worstGap);
    std::printf("cpu_ms_per_second %.1f\n", 1000.0 * cpu / wallSeconds);
    std::printf("resident_mb %.1f\n", double(peakRss) / 1024.0);
    std::printf("key_frames_only %d loop_filter_skipped %d\n", keyOnly, unfiltered);
    std::printf("ui_late_ms %lld\n", (long long)lateness);

    for (TileRecord& record : records) {
        record.session.reset();
        record.video->StopDecoding();
    }
    return 0;
}
