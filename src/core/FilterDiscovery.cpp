// Finding the tuner's capture filter, the filter on which the CI component is
// launched, and the Z889 model, once per instance at attach.
#include "core/KelvoraBdaExt.h"

void CKelvoraBdaExt::DiscoverFilters(IFilterGraph*, IBaseFilter*)
{
    // The device finder and device lists are not in yet: nothing is found,
    // so the launch fields stay empty and no remote control is set up.
}
