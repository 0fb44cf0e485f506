/*
 * Keeps pairs of a control and its settings key, and moves values both ways between them. Binding
 * looks the key up once and throws before storing anything if the name is unknown; Show and Apply
 * then walk the same lists through the key's Get and Set.
 */
#include "gui/SettingBindings.h"

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>

#include <stdexcept>
#include <string>

#include "core/Rounding.h"
#include "gui/ValidatedEdit.h"

namespace {

// Limits beyond this are open: the edit keeps its values in float.
constexpr double OpenLimit = 1e30;

} // namespace

const SettingKey& RequireSettingKey(std::string_view group, std::string_view element)
{
    const SettingKey* key = FindSettingKey(group, element);
    if (key == nullptr) throw std::logic_error("no setting " + std::string(group) + "/" + std::string(element));
    return *key;
}

void ApplyKeyLimits(TValidatedEdit& edit, const SettingKey& key)
{
    // A limit of -1e30 or lower sets nothing, so the edit keeps the limit it had.
    if (key.Min > -OpenLimit) edit.SetLoLimit(static_cast<float>(key.Min));
    if (key.Max < OpenLimit) edit.SetHiLimit(static_cast<float>(key.Max));
}

void SettingBindings::Bind(TValidatedEdit* edit, std::string_view group, std::string_view element)
{
    const SettingKey& key = RequireSettingKey(group, element);
    ApplyKeyLimits(*edit, key);
    edits_.push_back({edit, &key});
}

void SettingBindings::Bind(QCheckBox* box, std::string_view group, std::string_view element)
{
    checks_.push_back({box, &RequireSettingKey(group, element)});
}

void SettingBindings::Bind(QComboBox* list, std::string_view group, std::string_view element)
{
    lists_.push_back({list, &RequireSettingKey(group, element)});
}

void SettingBindings::Show(const ScanSettings& settings) const
{
    for (const BoundEdit& bound : edits_)
        bound.Control->SetValue(static_cast<float>(std::get<double>(bound.Key->Get(settings))));
    for (const BoundCheck& bound : checks_) bound.Control->setChecked(std::get<bool>(bound.Key->Get(settings)));
    for (const BoundList& bound : lists_) {
        // Show and Apply treat the index as a double, rounded here.
        const int index = RoundHalfEven(std::get<double>(bound.Key->Get(settings)));
        // With three items, a stored 5 shows item 2. The inner max keeps the upper bound at 0 for
        // an empty list, as std::clamp needs.
        bound.Control->setCurrentIndex(std::clamp(index, 0, std::max(bound.Control->count() - 1, 0)));
    }
}

void SettingBindings::Apply(ScanSettings& settings) const
{
    for (const BoundEdit& bound : edits_) {
        const double entered = bound.Control->GetValue();
        // An entered 2.5 is stored as 2 and 3.5 as 4.
        bound.Key->Set(settings, bound.Key->Type == SettingType::Int ? double(RoundHalfEven(entered)) : entered);
    }
    for (const BoundCheck& bound : checks_) bound.Key->Set(settings, bound.Control->isChecked());
    // A list with nothing chosen reports -1, stored as 0.
    for (const BoundList& bound : lists_) bound.Key->Set(settings, double(std::max(bound.Control->currentIndex(), 0)));
}
