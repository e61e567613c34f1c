// The driver's form as the export layer set it.
#include "shared/form.h"

namespace {

const DriverForm *g_form = nullptr;

}  // namespace

void SetDriverForm(const DriverForm &form) { g_form = &form; }

const DriverForm &ThisDriverForm() { return *g_form; }
