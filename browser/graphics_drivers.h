#pragma once

namespace snapvane {

// Keeps OpenGL drivers out of this process. Call it first, before the toolkit opens the display and
// before the first pane exists.
//
// The pane draws pages on the processor, so this process never draws with OpenGL. Left alone, the
// toolkit (when it opens the display) and the engine (when its first context starts) would each
// still load a driver here only to ask what it could do: with Mesa's software driver that is LLVM,
// about 29 MB of this process's memory, never used. The engine's page processes keep their driver,
// which WebGL and their own set-up need. A variable the user has set stands.
//
// Without a GPU the engine is told of a device that is none; but told so, WebKitGTK 2.50's page
// processes never hear that pages are to be dark (prefers-color-scheme). With dark_pages, the
// engine is left to find out for itself, and loads a driver in this process to do it.
void KeepGraphicsDriversOutOfThisProcess(bool dark_pages = false);

} // namespace snapvane
