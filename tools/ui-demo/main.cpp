// dorvik-ui-demo: opens the UI layer's demo window under a real display.
#include "platform/ui/application.h"
#include "tools/ui-demo/frm_ui_demo.h"

int main(int argc, char** argv) {
  dorvik::TApplication app(argc, argv);
  app.SetTitle("Dorvik");
  auto* window = new dorvik::TfrmUiDemo();
  app.SetMainForm(window);
  return app.Run();
}
