// The preview window: the live camera picture at 320 x 240, or "NOT CONNECTED" on black.
// The camera component drives it through PreviewSink; frames keep arriving while it is hidden,
// so it shows the latest one as soon as it opens. Thread: GUI thread only.
#pragma once

#include "camera/preview_sink.h"
#include "winui/controls.h"
#include "winui/form.h"

namespace lnt {

class TFormPreview : public winui::Form, public PreviewSink {
public:
    // The frame size of this run (TargetWidth x TargetHeight): the blank picture's size.
    TFormPreview(int targetWidth, int targetHeight);

    void SetLive(bool live) override;
    void CopyFrame(const Bitmap24& frame) override;

    winui::Image imgPreview;
    winui::Label lbConnected;

protected:
    void InitializeComponent() override;
    void FormCreate() override;
    void FormShow();
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    int targetWidth_;
    int targetHeight_;
    bool centred_ = false;
};

inline TFormPreview* FormPreview = nullptr;

}  // namespace lnt
