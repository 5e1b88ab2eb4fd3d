// Creates the filter the way COM does (through the kit's class factory) in a known environment.
#pragma once

#include <windows.h>

#include <wrl/client.h>

#include <gtest/gtest.h>

#include "dshow/class_factory.h"
#include "filter/vcam.h"
#include "filter_test_support.h"

namespace lnt::test {

inline int g_initFailures = 0;
inline void CountInitFailure() { ++g_initFailures; }

class VCamTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_initFailures = 0;
        lnt::filter::SetInitFailureNotifier(&CountInitFailure);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    void TearDown() override {
        CoUninitialize();
        lnt::filter::SetInitFailureNotifier(nullptr);
    }

    // The filter through a class factory of the kit; hr is what the application would see.
    HRESULT Create(Microsoft::WRL::ComPtr<IBaseFilter>& filter, IUnknown* outer = nullptr,
                   REFIID riid = IID_IBaseFilter) {
        Microsoft::WRL::ComPtr<IClassFactory> factory;
        HRESULT hr = dshow::GetClassObject(kTable, CLSID_Lanternis, IID_IClassFactory,
                                           reinterpret_cast<void**>(factory.GetAddressOf()));
        if (FAILED(hr)) return hr;
        return factory->CreateInstance(outer, riid, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    }

    static CVCamStream* StreamOf(IBaseFilter* filter) {
        // The filter is ours: its IBaseFilter is the CBaseFilter part of a CVCam.
        return static_cast<CVCam*>(static_cast<dshow::CBaseFilter*>(filter))->Stream();
    }

    FilterEnvironment env;
    static constexpr dshow::FactoryTemplate kEntry{L"Lanternis", &CLSID_Lanternis, &CVCam::CreateInstance, nullptr};
    static constexpr dshow::FactoryTemplate kTable[1] = {kEntry};
};

}  // namespace lnt::test
