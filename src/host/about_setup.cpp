/*
 * Answers two host requests: About formats name, version and description into return_msg, and
 * GlobalSetup reports the version and capability flags.
 */
#include "AEGP_SuiteHandler.h"
#include "host/Pleatwise_Strings.h"
#include "host/setup.h"
#include "host/version.h"

PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data == nullptr || out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // Reads the suite pointer through in_data, so the null check must stay above it.
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    // '\r' is the About box's line break.
    suites.ANSICallbacksSuite1()->sprintf(out_data->return_msg, "%s v%d.%d.%d\r%s", GetStringPtr(kStrName),
                                          kMajorVersion, kMinorVersion, kBugVersion,
                                          GetStringPtr(kStrDescription));
    return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_InData* /*in_data*/, PF_OutData* out_data) {
    if (out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // The host expects the version and both flag words to match the plug-in's PiPL resource, so
    // change them together.
    out_data->my_version = kEffectVersion;
    out_data->out_flags = kGlobalOutFlags;
    out_data->out_flags2 = kGlobalOutFlags2;
    return PF_Err_NONE;
}
