#include "app/application.h"
#include "app/main_window.h"

using snapvane::Application;

// snapvane [URL]: the main window; with URL, the address box holds it and it loads as if Enter had
// been pressed in the box.
int main(int argc, char** argv) {
    Application.Initialize();
    Application.Title = "Snapvane 1.0";
    Application.CreateForm<snapvane::TForm1>();
    if (argc > 1) {
        auto& form = static_cast<snapvane::TForm1&>(*Application.MainForm);
        form.UrlInput.set_text(argv[1]);
        form.URLKeyPress(13);
    }
    Application.Run();
    return 0;
}
