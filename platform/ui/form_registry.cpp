#include "platform/ui/form_registry.h"

#include <map>

#include "platform/rtl/exceptions.h"

namespace dorvik {

namespace {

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
  return form;
}

ScopedFormClass::ScopedFormClass(std::string class_name, FormFactory factory)
    : class_name_(std::move(class_name)) {
  auto it = Factories().find(class_name_);
  if (it != Factories().end()) previous_ = it->second;
  RegisterFormClass(class_name_, std::move(factory));
}

ScopedFormClass::~ScopedFormClass() {
  if (previous_) {
    RegisterFormClass(class_name_, std::move(previous_));
  } else {
    UnregisterFormClass(class_name_);
  }
}

}  // namespace dorvik
