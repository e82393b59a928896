// The registry of window factories keyed by class name ("TfrmAccounts", ...).
// A layer that may not include a window's code opens it through here; the
// program fills the registry at start and tests register stand-in forms.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/form.h"

namespace dorvik {

// Makes a new window owned by `owner`.
using FormFactory = std::function<TForm*(QWidget* owner)>;

// Registers (or replaces) the factory for `class_name`.
void RegisterFormClass(const std::string& class_name, FormFactory factory);
void UnregisterFormClass(const std::string& class_name);
bool IsFormClassRegistered(const std::string& class_name);
// Creates a window of the class. Raises Exception "Class <name> not found"
// when no factory is registered, or when the factory makes none. The window
// remembers the class name it was made under (FormClassName).
TForm* CreateFormOfClass(const std::string& class_name, QWidget* owner);

// The class name a window was made under through the registry, else its own
// class name (without namespace).
std::string FormClassName(const TForm& form);
// The open window of the class made last, or null.
TForm* FindFormOfClass(const std::string& class_name);
// A window that exists once: when one of the class is open it is brought to
// the front (restored when minimised), else a new one is made with `owner`
// and shown. Returns the window. Raises as CreateFormOfClass.
TForm* ShowSingleInstance(const std::string& class_name, QWidget* owner);

// Registers a factory for its lifetime and puts back what was there before.
class ScopedFormClass {
 public:
  ScopedFormClass(std::string class_name, FormFactory factory);
  ~ScopedFormClass();
  ScopedFormClass(const ScopedFormClass&) = delete;
  ScopedFormClass& operator=(const ScopedFormClass&) = delete;

 private:
  std::string class_name_;
  FormFactory previous_;
};

}  // namespace dorvik
