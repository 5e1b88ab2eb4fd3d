; Lanternis installer.
;
; makensis -DARCH=x86|amd64 -DOUTFILE=... -DLNT_EXE=... -DLNTDX=... [-DLNTDX64=...] -DPLACEHOLDERS=dir -DVERSION=a.b.c.d
;
; ARCH=x86 is the installer users get: the 32-bit lnt.exe and LNTdx.dll, and on 64-bit Windows
; also the 64-bit LNTdx.dll, so 64-bit video applications list the camera too. ARCH=amd64 holds
; the 64-bit build alone; the tests install it under wine64, which cannot run 32-bit code.
; Each bitness gets its DLL registered by the regsvr32 of that bitness and its placeholder
; pictures in the system directory it sees (System32, or SysWOW64 for 32-bit code).
; /S installs and uninstalls silently.

Unicode true
!if "${ARCH}" == "amd64"
  Target amd64-unicode
!else if "${ARCH}" == "x86"
  Target x86-unicode
!else
  !error "ARCH must be x86 or amd64"
!endif

!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "Lanternis"
!define INSTALL_KEY "Software\corvane\Lanternis"
!define SETTINGS_KEY "Software\Corvane\Lanternis"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lanternis"
!define LNT_MSG_RELEASE 12024

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
!if "${ARCH}" == "amd64"
  InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
  InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "Corvane"
VIAddVersionKey "LegalCopyright" "Corvane"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var InstallPath  ; $INSTDIR without a trailing backslash: the filter appends "\lnt.exe" itself

; Ends a running lnt the way the filter does: with the release message, after setting the
; instance counter so that one message is enough. A program that does not end within five
; seconds is terminated, so its files can be replaced or removed.
!macro END_LNT_FUNCTION un
Function ${un}EndLnt
  FindWindow $0 "TFormLNT"
  ${If} $0 == 0
    Return
  ${EndIf}
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1) i'
  System::Call 'kernel32::OpenProcess(i 0x00100001, i 0, i r1) p .r2'  ; SYNCHRONIZE | PROCESS_TERMINATE
  DetailPrint "Ending the running Lanternis program"
  WriteRegDWORD HKCU "${SETTINGS_KEY}" "Instances" 0
  System::Call 'user32::PostMessage(p r0, i ${LNT_MSG_RELEASE}, p 0, p 0) i'
  ${If} $2 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i 5000) i .r3'
    ${If} $3 != 0
      System::Call 'kernel32::TerminateProcess(p r2, i 1) i'
      System::Call 'kernel32::WaitForSingleObject(p r2, i 5000) i'
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r2) i'
  ${EndIf}
FunctionEnd
!macroend
!insertmacro END_LNT_FUNCTION ""
!insertmacro END_LNT_FUNCTION "un."

; REGSVR32 <regsvr32.exe> <dll> <"" or "/u">: runs it silently and fails the step on an error.
!macro REGSVR32 exe dll mode
  ClearErrors
  ExecWait '"${exe}" /s ${mode} "${dll}"' $R0
  ${If} ${Errors}
  ${OrIf} $R0 != 0
    StrCpy $R1 "${exe} ${mode} ${dll} failed (exit code $R0)"
    DetailPrint $R1
    !if "${mode}" == ""
      MessageBox MB_ICONSTOP "$R1" /SD IDOK
      SetErrorLevel 3
      Abort
    !endif
  ${EndIf}
!macroend

!macro WRITE_INSTALL_PATH view
  SetRegView ${view}
  WriteRegStr HKLM "${INSTALL_KEY}" "Path" "$InstallPath"
!macroend

!macro DELETE_INSTALL_KEYS view
  SetRegView ${view}
  DeleteRegKey HKLM "${INSTALL_KEY}"
  DeleteRegKey /ifempty HKLM "Software\corvane"
!macroend

!macro PLACEHOLDERS_IN_SYSDIR
  SetOutPath "$SYSDIR"
  File "/oname=LNTrs.dll" "${PLACEHOLDERS}/LNTrs.dll"
  File "/oname=LNTrm.dll" "${PLACEHOLDERS}/LNTrm.dll"
!macroend

Function .onInit
!if "${ARCH}" == "amd64"
  SetRegView 64
!endif
FunctionEnd

Section "${PRODUCT}"
  StrCpy $InstallPath "$INSTDIR"
  ${Do}
    StrCpy $0 "$InstallPath" "" -1
    ${If} $0 != "\"
      ${Break}
    ${EndIf}
    StrCpy $InstallPath "$InstallPath" -1
  ${Loop}

  Call EndLnt
  SetOutPath "$INSTDIR"
  File "/oname=lnt.exe" "${LNT_EXE}"
  File "/oname=LNTdx.dll" "${LNTDX}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The native bitness of this installer: its own system directory and regsvr32.
  !insertmacro PLACEHOLDERS_IN_SYSDIR
  !insertmacro REGSVR32 "$SYSDIR\regsvr32.exe" "$INSTDIR\LNTdx.dll" ""
!if "${ARCH}" == "x86"
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\x64"
    File "/oname=LNTdx.dll" "${LNTDX64}"
    ${DisableX64FSRedirection}
    !insertmacro PLACEHOLDERS_IN_SYSDIR
    !insertmacro REGSVR32 "$SYSDIR\regsvr32.exe" "$INSTDIR\x64\LNTdx.dll" ""
    ${EnableX64FSRedirection}
  ${EndIf}
!endif

  ; Both registry views, so the filter finds lnt.exe from 32- and 64-bit applications alike.
  !insertmacro WRITE_INSTALL_PATH 32
!if "${ARCH}" == "amd64"
  !insertmacro WRITE_INSTALL_PATH 64
!else
  ${If} ${RunningX64}
    !insertmacro WRITE_INSTALL_PATH 64
  ${EndIf}
  SetRegView 32
!endif

  ; The Start-menu entry starts lnt, which opens its settings by itself on a first run.
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\lnt.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Corvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lnt.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
!if "${ARCH}" == "amd64"
  SetRegView 64
!endif
FunctionEnd

; Removes what the installer added. The user's own settings under HKCU stay, as lnt wrote them.
Section "Uninstall"
  Call un.EndLnt

  !insertmacro REGSVR32 "$SYSDIR\regsvr32.exe" "$INSTDIR\LNTdx.dll" "/u"
  Delete /REBOOTOK "$SYSDIR\LNTrs.dll"
  Delete /REBOOTOK "$SYSDIR\LNTrm.dll"
!if "${ARCH}" == "x86"
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    ${If} ${FileExists} "$INSTDIR\x64\LNTdx.dll"
      !insertmacro REGSVR32 "$SYSDIR\regsvr32.exe" "$INSTDIR\x64\LNTdx.dll" "/u"
    ${EndIf}
    Delete /REBOOTOK "$SYSDIR\LNTrs.dll"
    Delete /REBOOTOK "$SYSDIR\LNTrm.dll"
    ${EnableX64FSRedirection}
  ${EndIf}
  Delete /REBOOTOK "$INSTDIR\x64\LNTdx.dll"
  RMDir /REBOOTOK "$INSTDIR\x64"
!endif
  ; A video application may still hold the DLL: then it goes at the next restart.
  Delete /REBOOTOK "$INSTDIR\LNTdx.dll"
  Delete /REBOOTOK "$INSTDIR\lnt.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"

  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  !insertmacro DELETE_INSTALL_KEYS 32
!if "${ARCH}" == "amd64"
  !insertmacro DELETE_INSTALL_KEYS 64
!else
  ${If} ${RunningX64}
    !insertmacro DELETE_INSTALL_KEYS 64
  ${EndIf}
  SetRegView 32
!endif
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
