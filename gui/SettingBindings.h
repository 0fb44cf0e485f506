// Controls of the settings dialog and the main window bound to settings keys. Each edit takes its limits from the
// key table, so the dialog, the settings file and remote clients share one set
// of limits; the bound controls show a ScanSettings and write what was entered
// back into one (whole-number settings rounded half to even).
#pragma once

#include <string_view>
#include <vector>

#include "core/ScanSettings.h"
#include "core/SettingKeys.h"

class QCheckBox;
class QComboBox;
class TValidatedEdit;

// The key of a group and element; a name the table lacks is a programming error.
const SettingKey& RequireSettingKey(std::string_view group, std::string_view element);

// The key's limits set on the edit (a limit the key leaves open stays open).
void ApplyKeyLimits(TValidatedEdit& edit, const SettingKey& key);

class SettingBindings {
public:
    // Binds the control to the key and, for an edit, applies the key's limits.
    void Bind(TValidatedEdit* edit, std::string_view group, std::string_view element);
    void Bind(QCheckBox* box, std::string_view group, std::string_view element);
    // A setting that is the index of the list's item (a list shorter than it
    // shows its last item).
    void Bind(QComboBox* list, std::string_view group, std::string_view element);

    void Show(const ScanSettings& settings) const;
    void Apply(ScanSettings& settings) const;

private:
    struct BoundEdit {
        TValidatedEdit* Control;
        const SettingKey* Key;
    };
    struct BoundCheck {
        QCheckBox* Control;
        const SettingKey* Key;
    };
    struct BoundList {
        QComboBox* Control;
        const SettingKey* Key;
    };
    std::vector<BoundEdit> edits_;
    std::vector<BoundCheck> checks_;
    std::vector<BoundList> lists_;
};
