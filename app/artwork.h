#pragma once

#include <cairomm/surface.h>
#include <gdkmm/pixbuf.h>

namespace snapvane {

// The arrow button's glyph, 16 x 16: a solid black arrow pointing down, or the same arrow embossed
// in grey and white for the disabled state. Transparent around the arrow.
Glib::RefPtr<Gdk::Pixbuf> ArrowGlyph(bool enabled);

// The program's icon at size x size pixels (designed at 36): a glossy blue disc carrying two
// overlapping white-framed rectangles, a light-blue one at the upper left and a grey one at the
// lower right.
Glib::RefPtr<Gdk::Pixbuf> ProgramIcon(int size = 36);
// The same icon drawn into a new image surface (for writing icon files).
Cairo::RefPtr<Cairo::ImageSurface> DrawProgramIcon(int size);

} // namespace snapvane
