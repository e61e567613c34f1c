// What differs between the two drivers built from this tree, beyond the
// export layer: their product description and file name.  Defined once per
// character form, in the export layer.
#pragma once

struct DriverForm {
    bool unicode;
    const char *productDescription;  // string resource 204
    const char *fileName;            // the library's own file name
};

const DriverForm &ThisDriverForm();
