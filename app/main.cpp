#include "app/application.h"
#include "app/main_window.h"

using snapvane::Application;

int main() {
    Application.Initialize();
    Application.Title = "Snapvane 1.0";
    Application.CreateForm<snapvane::TForm1>();
    Application.Run();
    return 0;
}
