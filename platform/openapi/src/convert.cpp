// IIapi_convertData: conversions between the Ingres forms, for the pairs the
// agent uses - every type into character text (CHA, VCH), character text into
// national text (NCHA, NVCH) and back, money, integers, decimals and text into
// FLT - plus INT and DEC destinations, and the fields of dates, times and
// timestamps (this library's IIAPI_DTPARTS).  A value that does not fit the
// destination is an error, never cut.
#include "convert.h"

#include "values.h"

#include <cmath>
#include <cstring>

namespace iiapi {

namespace {

bool numberOf(const IIAPI_DESCRIPTOR &d, const void *p, size_t len, double *out)
{
    switch (d.ds_dataType) {
    case IIAPI_INT_TYPE:
    case IIAPI_FLT_TYPE:
    case IIAPI_DEC_TYPE:
    case IIAPI_MNY_TYPE:
    case IIAPI_CHA_TYPE:
    case IIAPI_CHR_TYPE:
    case IIAPI_VCH_TYPE:
    case IIAPI_TXT_TYPE:
    case IIAPI_NCHA_TYPE:
    case IIAPI_NVCH_TYPE: {
        if (d.ds_dataType == IIAPI_FLT_TYPE) {
            if (len == 4) {
                float f;
                std::memcpy(&f, p, 4);
                *out = f;
                return true;
            }
            if (len == 8) {
                std::memcpy(out, p, 8);
                return true;
            }
            return false;
        }
        if (d.ds_dataType == IIAPI_MNY_TYPE && len == 8) {
            int64_t cents;
            std::memcpy(&cents, p, 8);
            *out = static_cast<double>(cents) / 100.0;
            return true;
        }
        std::string text;
        if (!renderText(d, p, len, &text))
            return false;
        char *end = nullptr;
        *out = std::strtod(text.c_str(), &end);
        while (end && *end == ' ')
            ++end;
        return end && *end == '\0' && end != text.c_str();
    }
    default:
        return false;
    }
}

}  // namespace

IIAPI_STATUS convertValue(IIAPI_CONVERTPARM *cv)
{
    const IIAPI_DESCRIPTOR &src = cv->cv_srcDesc;
    const IIAPI_DESCRIPTOR &dst = cv->cv_dstDesc;
    IIAPI_DATAVALUE &out = cv->cv_dstValue;
    if (cv->cv_srcValue.dv_null) {
        out.dv_null = TRUE;
        out.dv_length = 0;
        return IIAPI_ST_SUCCESS;
    }
    if (!out.dv_value || (!cv->cv_srcValue.dv_value && cv->cv_srcValue.dv_length > 0))
        return IIAPI_ST_FAILURE;
    const void *p = cv->cv_srcValue.dv_value;
    size_t len = cv->cv_srcValue.dv_length;
    char *o = static_cast<char *>(out.dv_value);
    out.dv_null = FALSE;

    switch (dst.ds_dataType) {
    case IIAPI_CHA_TYPE:
    case IIAPI_CHR_TYPE:
    case IIAPI_VCH_TYPE:
    case IIAPI_TXT_TYPE:
    case IIAPI_LVCH_TYPE: {
        // Dates and timestamps, rendered once per fetched value, skip the
        // string.
        char quick[kShortTextRoom];
        std::string rendered;
        std::string_view text(quick, renderShortText(src, p, len, quick));
        if (text.empty()) {
            if (!renderText(src, p, len, &rendered))
                return IIAPI_ST_ERROR;
            text = rendered;
        }
        bool counted = dst.ds_dataType != IIAPI_CHA_TYPE && dst.ds_dataType != IIAPI_CHR_TYPE;
        size_t room = counted ? (dst.ds_length >= 2 ? dst.ds_length - 2u : 0u) : dst.ds_length;
        if (text.size() > room)
            return IIAPI_ST_ERROR;
        if (counted) {
            uint16_t n = static_cast<uint16_t>(text.size());
            std::memcpy(o, &n, 2);
            std::memcpy(o + 2, text.data(), text.size());
            out.dv_length = static_cast<II_UINT2>(text.size() + 2);
        } else {
            std::memcpy(o, text.data(), text.size());
            std::memset(o + text.size(), ' ', room - text.size());
            out.dv_length = dst.ds_length;
        }
        return IIAPI_ST_SUCCESS;
    }
    case IIAPI_NCHA_TYPE:
    case IIAPI_NVCH_TYPE:
    case IIAPI_LNVCH_TYPE: {
        std::string text;
        if (!renderText(src, p, len, &text))
            return IIAPI_ST_ERROR;
        std::u16string units;
        if (!utf8ToUcs2(text, &units))
            return IIAPI_ST_ERROR;
        bool counted = dst.ds_dataType != IIAPI_NCHA_TYPE;
        size_t room = (counted ? (dst.ds_length >= 2 ? dst.ds_length - 2u : 0u) : dst.ds_length) / 2;
        if (units.size() > room)
            return IIAPI_ST_ERROR;
        if (counted) {
            uint16_t n = static_cast<uint16_t>(units.size());
            std::memcpy(o, &n, 2);
            std::memcpy(o + 2, units.data(), units.size() * 2);
            out.dv_length = static_cast<II_UINT2>(units.size() * 2 + 2);
        } else {
            units.resize(room, u' ');
            std::memcpy(o, units.data(), room * 2);
            out.dv_length = static_cast<II_UINT2>(room * 2);
        }
        return IIAPI_ST_SUCCESS;
    }
    case IIAPI_FLT_TYPE: {
        double v;
        if (!numberOf(src, p, len, &v))
            return IIAPI_ST_ERROR;
        if (dst.ds_length == 4) {
            float f = static_cast<float>(v);
            std::memcpy(o, &f, 4);
        } else if (dst.ds_length == 8) {
            std::memcpy(o, &v, 8);
        } else {
            return IIAPI_ST_ERROR;
        }
        out.dv_length = dst.ds_length;
        return IIAPI_ST_SUCCESS;
    }
    case IIAPI_INT_TYPE: {
        double v;
        if (!numberOf(src, p, len, &v) || !std::isfinite(v))
            return IIAPI_ST_ERROR;
        double t = std::trunc(v);
        switch (dst.ds_length) {
        case 1: {
            if (t < INT8_MIN || t > INT8_MAX)
                return IIAPI_ST_ERROR;
            int8_t x = static_cast<int8_t>(t);
            std::memcpy(o, &x, 1);
            break;
        }
        case 2: {
            if (t < INT16_MIN || t > INT16_MAX)
                return IIAPI_ST_ERROR;
            int16_t x = static_cast<int16_t>(t);
            std::memcpy(o, &x, 2);
            break;
        }
        case 4: {
            if (t < INT32_MIN || t > INT32_MAX)
                return IIAPI_ST_ERROR;
            int32_t x = static_cast<int32_t>(t);
            std::memcpy(o, &x, 4);
            break;
        }
        case 8: {
            if (t < -9.2233720368547758e18 || t >= 9.2233720368547758e18)
                return IIAPI_ST_ERROR;
            int64_t x = static_cast<int64_t>(t);
            if (src.ds_dataType == IIAPI_INT_TYPE && len == 8)
                std::memcpy(&x, p, 8);  // exact beyond a double's precision
            std::memcpy(o, &x, 8);
            break;
        }
        default:
            return IIAPI_ST_ERROR;
        }
        out.dv_length = dst.ds_length;
        return IIAPI_ST_SUCCESS;
    }
    case IIAPI_DTPARTS_TYPE: {
        IIAPI_DTPARTS parts;
        if (dst.ds_length < sizeof parts || !dateTimeParts(src, p, len, &parts))
            return IIAPI_ST_ERROR;
        std::memcpy(o, &parts, sizeof parts);
        out.dv_length = sizeof parts;
        return IIAPI_ST_SUCCESS;
    }
    case IIAPI_DEC_TYPE: {
        std::string text;
        if (!renderText(src, p, len, &text))
            return IIAPI_ST_ERROR;
        if (dst.ds_length < decimalLength(dst.ds_precision) ||
            !textToDecimal(text, dst.ds_precision, dst.ds_scale, reinterpret_cast<unsigned char *>(o)))
            return IIAPI_ST_ERROR;
        out.dv_length = decimalLength(dst.ds_precision);
        return IIAPI_ST_SUCCESS;
    }
    default:
        return IIAPI_ST_ERROR;
    }
}

}  // namespace iiapi
