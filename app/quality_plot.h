#pragma once

#include "image/quality_curve.h"

#include <gtkmm/drawingarea.h>
#include <sigc++/signal.h>

#include <string>
#include <vector>

namespace snapvane {

// One format's curve on the plot: its name ("JPEG") and its size and SSIM at every quality.
struct PlotCurve {
    std::string name;
    QualityCurve::Points points;
};

// Each format's size and SSIM at every quality from 0 to 100, over one axis of quality: a colour
// for each format, its bytes a full line on the left scale and its SSIM a dashed one on the right,
// with the quality now chosen marked. Pointing at a quality tells each format's figures there;
// clicking it, or Left and Right with the keyboard focus, chooses it. Its accessible description
// puts the curves in words.
class TQualityPlot : public Gtk::DrawingArea {
public:
    static constexpr const char* kAccessibleName = "Size and SSIM by quality";

    TQualityPlot();

    // The curves to show, and a note on what is missing ("Measuring every quality…"), shown in
    // place of the curves when there are none.
    void SetCurves(std::vector<PlotCurve> curves, const std::string& note = "");
    const std::vector<PlotCurve>& Curves() const { return curves_; }
    bool HasCurve() const { return !curves_.empty(); }
    void SetChosenQuality(int quality);
    int ChosenQuality() const { return chosen_; }

    // The quality at x (in the widget's coordinates), the nearest one on the plot; and the middle
    // of a quality's place on the plot.
    int QualityAt(double x) const;
    double XOf(int quality) const;

    // What pointing at x tells: "Quality 63: JPEG 2210 bytes, SSIM 0.9712; WebP ..."; "" without a
    // curve.
    std::string TooltipTextAt(double x) const;

    // A quality was clicked or stepped to.
    sigc::signal<void(int)> OnQualityChosen;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_key_press_event(GdkEventKey* event) override;

private:
    void Describe();
    std::string PointsText(int quality) const;
    bool QueryTooltip(int x, int y, bool keyboard_tooltip,
                      const Glib::RefPtr<Gtk::Tooltip>& tooltip);

    std::vector<PlotCurve> curves_;
    std::string note_;
    int chosen_ = 80;
};

} // namespace snapvane
