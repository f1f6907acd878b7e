/*
 * Plots file size and SSIM against JPEG quality, each on its own vertical scale, and lets the user
 * pick a quality with mouse or keyboard. An index into the points is a quality, and XOf and
 * QualityAt translate between that and pixels for drawing, clicks and tooltips alike. Input does
 * not move the marker itself: the handlers emit OnQualityChosen, and the marker moves when
 * SetChosenQuality is called. Without a curve the note is drawn in its place and clicks, keys and
 * tooltips are declined.
 */
#include "app/quality_plot.h"

#include "rules/texts.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/tooltip.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

namespace snapvane {
namespace {

// Room for the scales' labels around the plot itself.
constexpr double kLeft = 52, kRight = 48, kTop = 22, kBottom = 20;

struct Colour {
    double r, g, b;
};
constexpr Colour kBytesColour{0.12, 0.38, 0.75}, kSsimColour{0.80, 0.15, 0.12},
    kGrid{0.87, 0.87, 0.87}, kInk{0.2, 0.2, 0.2};

void Use(const Cairo::RefPtr<Cairo::Context>& cr, const Colour& colour) {
    cr->set_source_rgb(colour.r, colour.g, colour.b);
}

// The next round number at or above bytes for the top of the size scale: 1, 2 or 5 times a power
// of ten.
double RoundUp(double bytes) {
    // Zero has no logarithm, and the result is later a divisor, so it must stay above 0.
    if (bytes <= 0) return 1;
    // The power of ten at or below the value: 3400 gives 1000, and of 1000, 2000 and 5000 the last
    // is the first to reach it. 7000 goes on to 10000.
    const double power = std::pow(10.0, std::floor(std::log10(bytes)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= bytes) return step * power;
    return 10 * power;
}

} // namespace

TQualityPlot::TQualityPlot() {
    set_size_request(2 * 120 * 4 + 8, 220);
    set_can_focus(true);
    set_has_tooltip(true);
    // A drawing area receives none of these events unless it asks for them; keys also need the
    // focus allowed above.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK);
    get_accessible()->set_name(kAccessibleName);
    signal_query_tooltip().connect(sigc::mem_fun(*this, &TQualityPlot::QueryTooltip), false);
    Describe();
}

void TQualityPlot::SetPoints(QualityCurve::Points points, const std::string& note) {
    points_ = std::move(points);
    note_ = note;
    Describe();
    queue_draw();
}

void TQualityPlot::SetChosenQuality(int quality) {
    quality = std::clamp(quality, QualityCurve::kLowest, QualityCurve::kHighest);
    if (quality == chosen_) return;
    chosen_ = quality;
    Describe();
    queue_draw();
}

// The curve in words, and the figures of the quality chosen.
void TQualityPlot::Describe() {
    std::string text = HasCurve() ? CurveSummaryText(points_.bytes, points_.ssim) : note_;
    // The chosen quality can lie beyond the points held, so it is checked before it serves as an
    // index. One check covers both vectors, which must be equally long.
    if (HasCurve() && chosen_ < int(points_.bytes.size()))
        text +=
            " Chosen: " + QualityPointText(chosen_, points_.bytes[chosen_], points_.ssim[chosen_]) +
            ".";
    // Setting a description notifies assistive technology, so an unchanged text is not set again.
    if (get_accessible()->get_description() != text) get_accessible()->set_description(text);
}

// With a width of 968, 868 pixels remain between the margins; if the highest quality is 100,
// quality 50 lies at 52 + 434 = 486. The minimum of 1 keeps the divisor in QualityAt above 0 when
// the widget is narrower than its margins.
double TQualityPlot::XOf(int quality) const {
    const double width = std::max(1.0, get_allocated_width() - kLeft - kRight);
    return kLeft + width * quality / QualityCurve::kHighest;
}

// The inverse of XOf, rounded to the nearest quality: in the same example x = 490 gives 50.46, so
// 50. A position in the margins gives the nearest end of the scale.
int TQualityPlot::QualityAt(double x) const {
    const double width = std::max(1.0, get_allocated_width() - kLeft - kRight);
    return std::clamp(int(std::lround((x - kLeft) / width * QualityCurve::kHighest)),
                      QualityCurve::kLowest, QualityCurve::kHighest);
}

bool TQualityPlot::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double width = get_allocated_width(), height = get_allocated_height();
    const double bottom = height - kBottom, plot_height = std::max(1.0, bottom - kTop);
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    cr->set_line_width(1);

    // Writes words centred vertically on y; align says which part of them sits at x: 0 the left
    // edge, 0.5 the middle, 1 the right edge.
    auto text = [&](const std::string& words, double x, double y, double align, const Colour& c) {
        Glib::RefPtr<Pango::Layout> layout = create_pango_layout(words);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        Use(cr, c);
        cr->move_to(x - align * w, y - h / 2.0);
        layout->show_in_cairo_context(cr);
    };

    // The quality scale, with a line every ten.
    for (int quality = 0; quality <= 100; quality += 10) {
        // A line one pixel wide is sharp when centred on a half pixel; on a whole one it would
        // smear over two.
        const double x = std::round(XOf(quality)) + 0.5;
        Use(cr, kGrid);
        cr->move_to(x, kTop);
        cr->line_to(x, bottom);
        cr->stroke();
        text(std::to_string(quality), x, bottom + kBottom / 2, 0.5, kInk);
    }
    Use(cr, kInk);
    cr->rectangle(kLeft + 0.5, kTop + 0.5, width - kLeft - kRight - 1, plot_height - 1);
    cr->stroke();

    // The scales below need a largest and a smallest point, so an empty curve must leave here.
    if (!HasCurve()) {
        text(note_, width / 2, kTop + plot_height / 2, 0.5, kInk);
        return true;
    }

    const std::size_t most = *std::max_element(points_.bytes.begin(), points_.bytes.end());
    const double top_bytes = RoundUp(double(most));
    const double lowest_ssim = *std::min_element(points_.ssim.begin(), points_.ssim.end());
    // The SSIM scale starts at the tenth below the lowest point, so 0.87 gives 0.8 and small
    // differences stay visible. If all points are 1 it starts at 1, leaving no span; the 1e-9 in
    // ssim_y then prevents a division by zero.
    const double bottom_ssim = std::max(0.0, std::floor(lowest_ssim * 10) / 10);
    auto bytes_y = [&](double bytes) { return bottom - plot_height * bytes / top_bytes; };
    auto ssim_y = [&](double ssim) {
        return bottom - plot_height * (ssim - bottom_ssim) / std::max(1e-9, 1 - bottom_ssim);
    };
    text(std::to_string(static_cast<long long>(top_bytes)), kLeft - 4, kTop, 1, kBytesColour);
    text("0", kLeft - 4, bottom, 1, kBytesColour);
    text("1", width - kRight + 4, kTop, 0, kSsimColour);
    char low[16];
    std::snprintf(low, sizeof low, "%.1f", bottom_ssim);
    text(low, width - kRight + 4, bottom, 0, kSsimColour);
    text("bytes", kLeft, kTop / 2, 0, kBytesColour);
    text("SSIM", width - kRight, kTop / 2, 1, kSsimColour);
    text("quality", width / 2, kTop / 2, 0.5, kInk);

    // y_of turns a quality into a height, so both curves share this loop whatever their scale.
    auto line = [&](auto y_of, const Colour& colour) {
        Use(cr, colour);
        cr->set_line_width(1.5);
        for (std::size_t quality = 0; quality < points_.bytes.size(); ++quality) {
            const double x = XOf(int(quality)), y = y_of(quality);
            if (quality == 0)
                cr->move_to(x, y);
            else
                cr->line_to(x, y);
        }
        cr->stroke();
    };
    line([&](std::size_t q) { return bytes_y(double(points_.bytes[q])); }, kBytesColour);
    line([&](std::size_t q) { return ssim_y(points_.ssim[q]); }, kSsimColour);

    // The quality chosen: a line across, and a dot on each curve.
    if (chosen_ < int(points_.bytes.size())) {
        const double x = std::round(XOf(chosen_)) + 0.5;
        Use(cr, kInk);
        cr->set_line_width(1);
        cr->set_dash(std::vector<double>{3, 3}, 0);
        cr->move_to(x, kTop);
        cr->line_to(x, bottom);
        cr->stroke();
        // The dash pattern would otherwise stay in the context for later strokes.
        cr->unset_dash();
        for (const auto& [y, colour] :
             {std::pair{bytes_y(double(points_.bytes[chosen_])), kBytesColour},
              std::pair{ssim_y(points_.ssim[chosen_]), kSsimColour}}) {
            Use(cr, colour);
            // The dot takes the exact position, unlike the rounded line, so that it sits on the
            // curve.
            cr->arc(XOf(chosen_), y, 3.5, 0, 2 * M_PI);
            cr->fill();
        }
    }
    if (has_focus()) {
        get_style_context()->render_focus(cr, 1, 1, width - 2, height - 2);
    }
    return true;
}

bool TQualityPlot::on_button_press_event(GdkEventButton* event) {
    // A double click has already been handled as its single presses.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !HasCurve()) return false;
    // With the focus here, the arrow keys can refine what the click chose.
    grab_focus();
    OnQualityChosen.emit(QualityAt(event->x));
    return true;
}

bool TQualityPlot::on_key_press_event(GdkEventKey* event) {
    if (!HasCurve()) return false;
    int quality = chosen_;
    switch (event->keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        quality -= 1;
        break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        quality += 1;
        break;
    case GDK_KEY_Home:
        quality = QualityCurve::kLowest;
        break;
    case GDK_KEY_End:
        quality = QualityCurve::kHighest;
        break;
    default:
        // Tab and other keys are left to the window.
        return false;
    }
    quality = std::clamp(quality, QualityCurve::kLowest, QualityCurve::kHighest);
    // At either end the clamped value equals the chosen one and nothing is emitted. The key still
    // counts as handled, or GTK would use the arrow to move the focus away.
    if (quality != chosen_) OnQualityChosen.emit(quality);
    return true;
}

bool TQualityPlot::QueryTooltip(int x, int, bool keyboard_tooltip,
                                const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
    if (!HasCurve()) return false;
    // A tooltip called up from the keyboard has no pointer position to go by, so it describes the
    // chosen quality.
    tooltip->set_text(TooltipTextAt(keyboard_tooltip ? XOf(chosen_) : x));
    return true;
}

std::string TQualityPlot::TooltipTextAt(double x) const {
    if (!HasCurve()) return "";
    // QualityAt can return up to kHighest, so a curve must have points that far in both vectors.
    const int quality = QualityAt(x);
    return QualityPointText(quality, points_.bytes[quality], points_.ssim[quality]);
}

} // namespace snapvane
