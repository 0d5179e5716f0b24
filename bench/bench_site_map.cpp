// The site map of a large gradient survey: how long the readings take to
// load, how long a full redraw takes (a zoom, a pan, a change of view), and
// how long a move of the reading slider takes, which draws only the
// selected reading over the kept picture. Drawn offscreen into an image.
//
//   bench_site_map [readings] [stations]     (default 1,000,000 and 100,000)

#include "bench_support.h"
#include "locations/site_map.h"
#include "locations/ui/site_map_widget.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace korvel;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const long readings = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long stations = argc > 2 ? std::atol(argv[2]) : 100000;
    const long lines = 100, per_line = std::max(1L, stations / lines);
    const std::string path = (std::filesystem::temp_directory_path() / "korvel_bench_site_map.mdb").string();

    Database db;
    bench::make_database(db, path, "Gradient Array");
    auto t0 = Clock::now();
    db.begin();
    {
        Statement ins = db.prepare(
            "INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, BaseLine, TransmitterLine, C1, C2, P1, "
            "P2, PrimaryVoltage, TransmitterCurrent, ApparentResistivity, NLevel) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
        for (long i = 0; i < readings; ++i) {
            const long s = i % (lines * per_line);
            const double line = 100.0 * (s / per_line), station = 25.0 * (s % per_line);
            ins.reset();
            ins.bind(1, static_cast<long long>(i + 1)).bind(2, std::to_string(static_cast<long>(line)));
            ins.bind(3, station).bind(4, line).bind(5, line + 50).bind(6, -2000.0).bind(7, 27000.0);
            ins.bind(8, station - 12.5).bind(9, station + 12.5).bind(10, 12.5).bind(11, 2.0).bind(12, 150.0);
            ins.execute();
        }
        Statement loc = db.prepare(
            "INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing, Elevation) VALUES (?, ?, ?, ?, ?, 0)");
        for (long s = 0; s < lines * per_line; ++s) {
            const double line = 100.0 * (s / per_line), station = 25.0 * (s % per_line);
            loc.reset();
            loc.bind(1, static_cast<long long>(s + 1)).bind(2, station).bind(3, line);
            loc.bind(4, 500000 + line * 0.866 + station * 0.5).bind(5, 7000000 - line * 0.5 + station * 0.866);
            loc.execute();
        }
    }
    db.commit();
    const double t_fill = bench::seconds_since(t0);

    SurveyHeader header;
    header.data_type = "Time Domain";
    header.array_type = "Gradient Array";
    header.grid_azimuth = 30;
    header.map_x_origin = 500000;
    header.map_y_origin = 7000000;

    t0 = Clock::now();
    SiteData data = load_site_data(db, header);
    const double t_load = bench::seconds_since(t0);
    const long long n = static_cast<long long>(data.readings.size());
    const size_t points = data.locations.size();

    t0 = Clock::now();
    SiteMap map(std::move(data), header);
    const double t_place = bench::seconds_since(t0);

    QImage layer(1000, 700, QImage::Format_RGB32);
    QImage screen(layer.size(), QImage::Format_RGB32);
    auto full_redraw = [&](int zoom) {
        map.layout(layer.width(), layer.height(), zoom);
        ui::render_site_map_layer(map, layer);
    };
    full_redraw(0);  // the base span

    const int full_runs = 20;
    t0 = Clock::now();
    for (int i = 0; i < full_runs; ++i) {
        map.pan_by_bars(i % 2 ? 1 : -1, 0);
        full_redraw(i % 3 - 1);
    }
    const double t_full = bench::seconds_since(t0) / full_runs;

    t0 = Clock::now();
    map.set_options({SiteCoords::transformed, LineDirection::line_is_local_x, true});
    full_redraw(0);
    const double t_switch = bench::seconds_since(t0);

    const int slider_moves = 2000;
    t0 = Clock::now();
    for (int i = 0; i < slider_moves; ++i) {
        QPainter p(&screen);
        p.drawImage(0, 0, layer);
        ui::render_selected_reading(map, map.reading((i * 7919LL) % n), p);
        ui::render_site_map_key(map, p);
    }
    const double t_slider = bench::seconds_since(t0) / slider_moves;

    std::printf("readings                   %lld\n", n);
    std::printf("reading stations           %ld\n", lines * per_line);
    std::printf("surveyed points            %zu\n", points);
    std::printf("picture                    %d x %d\n", layer.width(), layer.height());
    std::printf("survey written             %.3f s\n", t_fill);
    std::printf("load (one pass each)       %.3f s\n", t_load);
    std::printf("stations placed            %.1f ms\n", t_place * 1000);
    std::printf("full redraw (zoom/pan)     %.1f ms\n", t_full * 1000);
    std::printf("switch to map coordinates  %.1f ms  (stations placed again and drawn)\n", t_switch * 1000);
    std::printf("slider-move redraw         %.3f ms  (target under 100 ms)\n", t_slider * 1000);
    db.close();
    std::filesystem::remove(path);
    return 0;
}
