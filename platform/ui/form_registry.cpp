/*
 * Makes windows by class name from one process-wide map of factories and stamps the name used on
 * each as a dynamic property. Finding an open window reads that stamp back, so a form registered
 * under another class's name is found under that name. Showing a single instance tries the find
 * first and creates only on a miss.
 */
#include "platform/ui/form_registry.h"

#include <map>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

constexpr char kClassNameProperty[] = "dorvikFormClass";

// Built on first use, so a registration made during static initialisation finds the map ready.
std::map<std::string, FormFactory>& Factories() {
  static std::map<std::string, FormFactory> factories;
  return factories;
}

}  // namespace

void RegisterFormClass(const std::string& class_name, FormFactory factory) {
  Factories()[class_name] = std::move(factory);
}

void UnregisterFormClass(const std::string& class_name) { Factories().erase(class_name); }

bool IsFormClassRegistered(const std::string& class_name) {
  auto it = Factories().find(class_name);
  return it != Factories().end() && it->second;
}

TForm* CreateFormOfClass(const std::string& class_name, QWidget* owner) {
  auto it = Factories().find(class_name);
  TForm* form = nullptr;
  if (it != Factories().end() && it->second) form = it->second(owner);
  if (form == nullptr) throw Exception("Class " + class_name + " not found");
  form->setProperty(kClassNameProperty, QString::fromStdString(class_name));
  return form;
}

std::string FormClassName(const TForm& form) {
  QVariant made_as = form.property(kClassNameProperty);
  if (made_as.isValid()) return made_as.toString().toStdString();
  std::string name = form.metaObject()->className();
  // For a form without the stamp, "dorvik::TForm" has its last "::" at 6 and yields "TForm".
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

TForm* FindFormOfClass(const std::string& class_name) {
  TApplication* app = ApplicationOrNull();
  if (app == nullptr) return nullptr;
  std::vector<TForm*> forms = app->Forms();
  // Searched from the back, so the later entry wins when several forms share the name.
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    if (FormClassName(**it) == class_name) return *it;
  }
  return nullptr;
}

TForm* ShowSingleInstance(const std::string& class_name, QWidget* owner) {
  TForm* form = FindFormOfClass(class_name);
  if (form == nullptr) form = CreateFormOfClass(class_name, owner);
  if (form->WindowState() == wsMinimized) form->SetWindowState(wsNormal);
  form->Show();
  return form;
}

ScopedFormClass::ScopedFormClass(std::string class_name, FormFactory factory)
    : class_name_(std::move(class_name)) {
  auto it = Factories().find(class_name_);
  if (it != Factories().end()) previous_ = it->second;
  RegisterFormClass(class_name_, std::move(factory));
}

ScopedFormClass::~ScopedFormClass() {
  // Scopes for one name must end in reverse order, else a factory whose scope has ended is put
  // back. An empty previous_ means there was nothing usable to restore.
  if (previous_) {
    RegisterFormClass(class_name_, std::move(previous_));
  } else {
    UnregisterFormClass(class_name_);
  }
}

}  // namespace dorvik
