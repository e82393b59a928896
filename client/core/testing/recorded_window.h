// A plain window registered for a class for a test's lifetime, noting what chosen settings
// values held when each was made: how a test sees what a window handed over through the
// settings store to a module window it opened by class name.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/settings/reg_ini_file.h"
#include "platform/ui/form.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

class RecordedWindow {
 public:
  // `values`: the (section, name) pairs read at each making ("<none>" when absent).
  RecordedWindow(const std::string& class_name,
                 std::vector<std::pair<const char*, const char*>> values)
      : scoped_(class_name, [this, class_name, values](QWidget* owner) {
          std::map<std::string, std::string> seen;
          TRegIniFile settings;
          for (const auto& [section, name] : values) {
            seen[name] = settings.ReadString(section, name, "<none>");
          }
          made_.push_back(seen);
          auto* form = new TForm(owner);
          form->SetName(class_name.substr(1));
          return form;
        }) {}
  // One map of name to value per window made, in order.
  const std::vector<std::map<std::string, std::string>>& Made() const { return made_; }

 private:
  std::vector<std::map<std::string, std::string>> made_;
  ScopedFormClass scoped_;
};

}  // namespace dorvik
