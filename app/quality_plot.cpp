/*
 * Draws size and SSIM curves over a shared quality axis with Cairo and turns clicks and keys into
 * choices of a quality. SetCurves and SetChosenQuality store the state, refresh the accessible
 * description and queue a redraw, and on_draw then works out the scales afresh from the stored
 * curves. XOf and QualityAt are inverse mappings between quality and widget x, shared by drawing,
 * clicking and tooltips, so the three agree on where a quality lies. Input handlers don't change
 * the chosen quality themselves: they emit OnQualityChosen, and the mark moves once
 * SetChosenQuality is called.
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

// Room for the scales' labels around the plot itself: above it a row for the formats' names and
// one for the scales' names.
constexpr double kLeft = 52, kRight = 48, kRow = 16, kTop = 2 * kRow + 4, kBottom = 20;

// Components run from 0 to 1, as Cairo takes them.
struct Colour {
    double r, g, b;
};
constexpr Colour kGrid{0.87, 0.87, 0.87}, kInk{0.2, 0.2, 0.2};
// Each curve's colour, in the order they are given (blue, green, orange, then again).
constexpr Colour kCurveColours[] = {{0.12, 0.38, 0.75}, {0.10, 0.55, 0.22}, {0.85, 0.42, 0.05}};
const Colour& CurveColour(std::size_t index) {
    return kCurveColours[index % std::size(kCurveColours)];
}
// Used for both the curves and the legend's sample, so that the two look alike.
const std::vector<double> kSsimDash = {5, 3};

void Use(const Cairo::RefPtr<Cairo::Context>& cr, const Colour& colour) {
    cr->set_source_rgb(colour.r, colour.g, colour.b);
}

// The next round number at or above bytes for the top of the size scale: 1, 2 or 5 times a power
// of ten.
double RoundUp(double bytes) {
    // The logarithm of zero is not finite, and on_draw divides by the result, so it must stay
    // above zero.
    if (bytes <= 0) return 1;
    // For 2210 bytes the power is 1000; 1000 and 2000 are too small, so the scale ends at 5000.
    // Exactly 1000 stays 1000.
    const double power = std::pow(10.0, std::floor(std::log10(bytes)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= bytes) return step * power;
    return 10 * power;
}

} // namespace

TQualityPlot::TQualityPlot() {
    set_size_request(2 * 120 * 4 + 8, 220);
    set_can_focus(true);
    // GTK emits the tooltip query only for a widget that has this set.
    set_has_tooltip(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK);
    get_accessible()->set_name(kAccessibleName);
    signal_query_tooltip().connect(sigc::mem_fun(*this, &TQualityPlot::QueryTooltip), false);
    Describe();
}

void TQualityPlot::SetCurves(std::vector<PlotCurve> curves, const std::string& note) {
    curves_ = std::move(curves);
    note_ = note;
    Describe();
    queue_draw();
}

// Emits no signal, so a handler of OnQualityChosen can call it without setting off another round.
void TQualityPlot::SetChosenQuality(int quality) {
    quality = std::clamp(quality, QualityCurve::kLowest, QualityCurve::kHighest);
    if (quality == chosen_) return;
    chosen_ = quality;
    Describe();
    queue_draw();
}

// Each curve in words, then what is missing, and the figures of the quality chosen.
void TQualityPlot::Describe() {
    std::string text;
    for (const PlotCurve& curve : curves_)
        text += CurveSummaryText(curve.name, curve.points.bytes, curve.points.ssim) + " ";
    text += note_;
    // Each curve's summary already ends in a space, so one is added here only after a note.
    if (HasCurve())
        text += (note_.empty() ? "" : " ") + std::string("Chosen: ") + PointsText(chosen_) + ".";
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    // An unchanged text is not set again, which would notify assistive tools for nothing.
    if (get_accessible()->get_description() != text) get_accessible()->set_description(text);
}

// "Quality 63: JPEG 2210 bytes, SSIM 0.9712; WebP ..."
std::string TQualityPlot::PointsText(int quality) const {
    // A curve with no entry at this quality is left out. Only the length of bytes is checked, so
    // ssim must be at least as long.
    std::vector<FormatPoint> points;
    for (const PlotCurve& curve : curves_)
        if (quality < int(curve.points.bytes.size()))
            points.push_back({curve.name, curve.points.bytes[quality], curve.points.ssim[quality]});
    return QualityPointText(quality, points);
}

double TQualityPlot::XOf(int quality) const {
    // In a widget 1100 wide the plot is 1000 wide, and quality 80 lies at 52 + 800 = 852. The
    // minimum of 1 keeps the width positive in a very narrow widget, where QualityAt would
    // otherwise divide by zero.
    const double width = std::max(1.0, get_allocated_width() - kLeft - kRight);
    return kLeft + width * quality / QualityCurve::kHighest;
}

int TQualityPlot::QualityAt(double x) const {
    const double width = std::max(1.0, get_allocated_width() - kLeft - kRight);
    // With the same 1000 wide plot, x = 856 gives 80.4 and so quality 80. Positions in the margins
    // clamp to the nearest end.
    return std::clamp(int(std::lround((x - kLeft) / width * QualityCurve::kHighest)),
                      QualityCurve::kLowest, QualityCurve::kHighest);
}

bool TQualityPlot::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double width = get_allocated_width(), height = get_allocated_height();
    const double bottom = height - kBottom, plot_height = std::max(1.0, bottom - kTop);
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    cr->set_line_width(1);

    // The y given is the middle of the text's height; align is the share of its width left of x: 0
    // starts at x, 0.5 centres on it, 1 ends there.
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
        // A line one pixel wide is sharp only when centred on a pixel, hence the half added after
        // rounding.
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

    if (!HasCurve()) {
        text(note_, width / 2, kTop + plot_height / 2, 0.5, kInk);
        return true;
    }

    // One scale of bytes and one of SSIM for every curve.
    std::size_t most = 0;
    double lowest_ssim = 1;
    for (const PlotCurve& curve : curves_) {
        for (const std::size_t bytes : curve.points.bytes)
            most = std::max(most, bytes);
        for (const double ssim : curve.points.ssim)
            lowest_ssim = std::min(lowest_ssim, ssim);
    }
    const double top_bytes = RoundUp(double(most));
    // Rounded down to a tenth, so a lowest SSIM of 0.87 starts the scale at 0.8, and 0.9 is then
    // drawn halfway up.
    const double bottom_ssim = std::max(0.0, std::floor(lowest_ssim * 10) / 10);
    auto bytes_y = [&](double bytes) { return bottom - plot_height * bytes / top_bytes; };
    auto ssim_y = [&](double ssim) {
        // When every SSIM is 1 the scale has no extent, and the tiny minimum avoids dividing by
        // zero.
        return bottom - plot_height * (ssim - bottom_ssim) / std::max(1e-9, 1 - bottom_ssim);
    };
    text(std::to_string(static_cast<long long>(top_bytes)), kLeft - 4, kTop, 1, kInk);
    text("0", kLeft - 4, bottom, 1, kInk);
    text("1", width - kRight + 4, kTop, 0, kInk);
    char low[16];
    std::snprintf(low, sizeof low, "%.1f", bottom_ssim);
    text(low, width - kRight + 4, bottom, 0, kInk);

    // The formats' names in their colours, then what is missing; under them the scales' names,
    // each with a sample of its line.
    auto sample = [&](double x, double y, bool dashed) {
        Use(cr, kInk);
        cr->set_line_width(1.5);
        if (dashed) cr->set_dash(kSsimDash, 0);
        cr->move_to(x, y);
        cr->line_to(x + 18, y);
        cr->stroke();
        // The dash belongs to the context and would otherwise carry over to later strokes.
        cr->unset_dash();
    };
    std::vector<std::pair<std::string, Colour>> legend;
    for (std::size_t i = 0; i < curves_.size(); ++i)
        legend.emplace_back(curves_[i].name, CurveColour(i));
    if (!note_.empty()) legend.emplace_back(note_, kInk);
    // The names are measured before they are drawn, because centring the row needs its total
    // width.
    double legend_width = 0;
    std::vector<int> widths;
    for (const auto& [words, colour] : legend) {
        int w = 0, h = 0;
        create_pango_layout(words)->get_pixel_size(w, h);
        widths.push_back(w);
        legend_width += w + 12;
    }
    // The last entry's gap of 12 is counted in legend_width but not seen, so it is given back:
    // names 30 and 40 wide sum to 94, and in a width of 900 they start at 409.
    double x = (width - legend_width + 12) / 2;
    for (std::size_t i = 0; i < legend.size(); ++i) {
        text(legend[i].first, x, kRow / 2, 0, legend[i].second);
        x += widths[i] + 12;
    }
    text("bytes", kLeft + 22, kRow * 1.5, 0, kInk);
    sample(kLeft, kRow * 1.5, false);
    text("SSIM", width - kRight - 22, kRow * 1.5, 1, kInk);
    sample(width - kRight - 18, kRow * 1.5, true);
    text("quality", width / 2, kRow * 1.5, 0.5, kInk);

    // y_of is generic because the two scale functions are lambdas of different types. The index
    // into values is the quality itself, so entry 0 must be quality 0.
    auto line = [&](const std::vector<double>& values, auto y_of, const Colour& colour,
                    bool dashed) {
        Use(cr, colour);
        cr->set_line_width(1.5);
        if (dashed) cr->set_dash(kSsimDash, 0);
        for (std::size_t quality = 0; quality < values.size(); ++quality) {
            const double px = XOf(int(quality)), py = y_of(values[quality]);
            if (quality == 0)
                cr->move_to(px, py);
            else
                cr->line_to(px, py);
        }
        cr->stroke();
        cr->unset_dash();
    };
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        const QualityCurve::Points& points = curves_[i].points;
        // The byte counts are copied as doubles so that one function can draw both kinds of curve.
        line(std::vector<double>(points.bytes.begin(), points.bytes.end()), bytes_y, CurveColour(i),
             false);
        line(points.ssim, ssim_y, CurveColour(i), true);
    }

    // The quality chosen: a line across, and a dot on each curve.
    const double chosen_x = std::round(XOf(chosen_)) + 0.5;
    Use(cr, kInk);
    cr->set_line_width(1);
    cr->set_dash(std::vector<double>{3, 3}, 0);
    cr->move_to(chosen_x, kTop);
    cr->line_to(chosen_x, bottom);
    cr->stroke();
    cr->unset_dash();
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        const QualityCurve::Points& points = curves_[i].points;
        // A curve too short to reach the chosen quality gets no dots, which also keeps the
        // indexing below within bounds.
        if (chosen_ >= int(points.bytes.size())) continue;
        Use(cr, CurveColour(i));
        for (const double y :
             {bytes_y(double(points.bytes[chosen_])), ssim_y(points.ssim[chosen_])}) {
            cr->arc(XOf(chosen_), y, 3.5, 0, 2 * M_PI);
            // Filling also clears the path, so the next dot is not joined to this one.
            cr->fill();
        }
    }
    if (has_focus()) {
        get_style_context()->render_focus(cr, 1, 1, width - 2, height - 2);
    }
    return true;
}

bool TQualityPlot::on_button_press_event(GdkEventButton* event) {
    // A double click also arrives as an event of its own type, which is left out here. Returning
    // false lets GTK pass the event on.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !HasCurve()) return false;
    // Takes the focus so that the arrow keys work right after a click.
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
        return false;
    }
    quality = std::clamp(quality, QualityCurve::kLowest, QualityCurve::kHighest);
    // At either end the clamped quality equals the chosen one, so nothing is emitted, but the key
    // still counts as handled and does not go on to move the focus.
    if (quality != chosen_) OnQualityChosen.emit(quality);
    return true;
}

bool TQualityPlot::QueryTooltip(int x, int, bool keyboard_tooltip,
                                const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
    if (!HasCurve()) return false;
    // A tooltip asked for from the keyboard has no pointer position, so it tells the chosen
    // quality's figures.
    tooltip->set_text(TooltipTextAt(keyboard_tooltip ? XOf(chosen_) : x));
    return true;
}

std::string TQualityPlot::TooltipTextAt(double x) const {
    return HasCurve() ? PointsText(QualityAt(x)) : "";
}

} // namespace snapvane
