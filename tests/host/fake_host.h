// Just enough of a host for the commands that run before any frame: an add-parameter
// callback that records what it is given and a basic suite that serves (or refuses) the
// ANSI suite. Single-threaded test use only.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pf_host.h"
#include "shared/fake_suites.h"

struct FakeParamHost {
    FakeParamHost() { added.reserve(64); }
    std::vector<PF_ParamDef> added;    // byte copies, padding included
    std::vector<std::string> choices;  // namesptr / nameptr text at the time of the call
    std::vector<const PF_ParamDef*> records;
    std::vector<PF_ParamIndex> indices;
    int failAt = 0;  // 1-based addition that fails; 0 never
    PF_Err failWith = 0;
};

inline PF_Err FakeAddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def) {
    auto* host = reinterpret_cast<FakeParamHost*>(ref);
    if (host->failAt != 0 && static_cast<int>(host->added.size()) + 1 == host->failAt) return host->failWith;
    host->added.emplace_back();
    std::memcpy(&host->added.back(), def, sizeof *def);
    host->indices.push_back(index);
    host->records.push_back(def);
    const char* text = nullptr;
    if (def->param_type == PF_Param_POPUP) text = def->u.pd.namesptr;
    if (def->param_type == PF_Param_CHECKBOX) text = def->u.bd.nameptr;
    host->choices.push_back(text != nullptr ? text : "<null>");
    return PF_Err_NONE;
}

// Suite acquisition state, shared by the static callbacks below.
struct FakeSuites {
    bool refuseAnsi = false;
    int acquired = 0;
    int released = 0;
};
inline FakeSuites g_fake_suites;

inline PF_ANSICallbacksSuite1 g_fake_ansi = {test_support::HostSprintf};

inline SPErr FakeAcquireSuite(const char* name, A_long version, const void** suite) {
    if (std::strcmp(name, kPFANSISuite) == 0 && version == kPFANSISuiteVersion1 &&
        !g_fake_suites.refuseAnsi) {
        *suite = &g_fake_ansi;
        ++g_fake_suites.acquired;
        return 0;
    }
    return 1;
}
inline SPErr FakeReleaseSuite(const char*, A_long) {
    ++g_fake_suites.released;
    return 0;
}
inline SPBasicSuite g_fake_basic = {FakeAcquireSuite, FakeReleaseSuite};

inline PF_InData MakeInData(FakeParamHost* host) {
    PF_InData in;
    std::memset(&in, 0, sizeof in);
    in.inter.add_param = FakeAddParam;
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(host);
    in.pica_basicP = &g_fake_basic;
    in.appl_id = 0x50724D72;  // 'PrMr'
    return in;
}
