// Suite-handler utility: acquires each suite on first use, keeps it for the handler's
// life and releases everything it acquired when destroyed. A suite that cannot be
// acquired is thrown as the integer error PF_Err_BAD_CALLBACK_PARAM (516).
#pragma once

#include "pf_host.h"

class AEGP_SuiteHandler {
public:
    explicit AEGP_SuiteHandler(const SPBasicSuite* basic) : basic_(basic) {}
    ~AEGP_SuiteHandler() { ReleaseAll(); }

    // A copy would hold the same suite pointers and release each of them a second time.
    AEGP_SuiteHandler(const AEGP_SuiteHandler&) = delete;
    AEGP_SuiteHandler& operator=(const AEGP_SuiteHandler&) = delete;

    PF_ANSICallbacksSuite1* ANSICallbacksSuite1() const {
        return static_cast<PF_ANSICallbacksSuite1*>(Get(kAnsi));
    }
    PF_Iterate8Suite1* Iterate8Suite1() const { return static_cast<PF_Iterate8Suite1*>(Get(kIterate8)); }
    PF_iterate16Suite1* Iterate16Suite1() const { return static_cast<PF_iterate16Suite1*>(Get(kIterate16)); }
    PF_iterateFloatSuite2* IterateFloatSuite2() const {
        return static_cast<PF_iterateFloatSuite2*>(Get(kIterateFloat));
    }

private:
    // Each value indexes both kNames and suites_, so kSlotCount has to stay last.
    enum Slot { kAnsi, kIterate8, kIterate16, kIterateFloat, kSlotCount };
    struct SuiteName {
        const char* name;
        A_long version;
    };
    // Must follow the order of Slot: the getters cast by slot, so a swapped row would hand out one
    // suite's table as another's type.
    static constexpr SuiteName kNames[kSlotCount] = {
        {kPFANSISuite, kPFANSISuiteVersion1},
        {kPFIterate8Suite, kPFIterate8SuiteVersion1},
        {kPFIterate16Suite, kPFIterate16SuiteVersion1},
        {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion2},
    };

    // Acquires on the first call for a slot and returns the stored pointer afterwards. A failure
    // throws before anything is stored, so the next call tries again.
    void* Get(Slot slot) const {
        if (suites_[slot] == nullptr) {
            const void* suite = nullptr;
            if (basic_ == nullptr || basic_->AcquireSuite == nullptr ||
                basic_->AcquireSuite(kNames[slot].name, kNames[slot].version, &suite) != 0 ||
                suite == nullptr) {
                throw static_cast<A_Err>(PF_Err_BAD_CALLBACK_PARAM);
            }
            suites_[slot] = const_cast<void*>(suite);
        }
        return suites_[slot];
    }

    // Passes the same name and version that Get acquired with, and skips slots that were never
    // filled.
    void ReleaseAll() noexcept {
        for (int i = 0; i < kSlotCount; ++i) {
            if (suites_[i] != nullptr && basic_ != nullptr && basic_->ReleaseSuite != nullptr) {
                basic_->ReleaseSuite(kNames[i].name, kNames[i].version);
            }
            suites_[i] = nullptr;
        }
    }

    // Borrowed, not owned: it must outlive the handler, whose destructor still calls ReleaseSuite
    // through it.
    const SPBasicSuite* basic_;
    // Null means not acquired yet. Mutable because the const getters fill it.
    mutable void* suites_[kSlotCount] = {};
};
