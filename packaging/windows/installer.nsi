; Windows installer of Vemba 802.1x Client: both programs, a Start-menu entry and an
; uninstaller. makensis -DVERSION=... -DBUILD_DIR=... -DICON=... -DOUT_FILE=... installer.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define APP_NAME "Vemba 802.1x Client"
!define APP_FOLDER "Vemba8021xClient"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_FOLDER}"

Name "${APP_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${APP_FOLDER}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileDescription" "${APP_NAME} Setup"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Vemba 802.1x Client"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vemba8021x-client.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; The programs send and receive their frames through the capture library, which Npcap
; installs (in its own folder, and in the system folder in its WinPcap-compatible mode).
Function CheckCaptureLibrary
  ${DisableX64FSRedirection}
  ${IfNot} ${FileExists} "$SYSDIR\Npcap\wpcap.dll"
  ${AndIfNot} ${FileExists} "$SYSDIR\wpcap.dll"
    MessageBox MB_OK|MB_ICONEXCLAMATION "未找到抓包驱动 Npcap（wpcap.dll）。$\r$\n本程序需要它才能收发认证帧：请从 https://npcap.com 下载并安装 Npcap，然后再运行本程序。" /SD IDOK
  ${EndIf}
  ${EnableX64FSRedirection}
FunctionEnd

Function .onInit
  SetRegView 64
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${BUILD_DIR}/app/vemba8021x-client.exe"
  File "${BUILD_DIR}/app/vemba8021x-cli.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\${APP_NAME}"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}\${APP_NAME}.lnk" "$INSTDIR\vemba8021x-client.exe"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}\卸载 ${APP_NAME}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vemba8021x-client.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  Call CheckCaptureLibrary
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; Removes the programs and everything they left for the user who uninstalls: the start at
; logon, the remembered password and the settings folder under the roaming profile.
Section "Uninstall"
  Delete "$INSTDIR\vemba8021x-client.exe"
  Delete "$INSTDIR\vemba8021x-cli.exe"
  Delete "$INSTDIR\VembaClientConfig.ini"
  Delete "$INSTDIR\RunLog.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  SetShellVarContext all
  Delete "$SMPROGRAMS\${APP_NAME}\${APP_NAME}.lnk"
  Delete "$SMPROGRAMS\${APP_NAME}\卸载 ${APP_NAME}.lnk"
  RMDir "$SMPROGRAMS\${APP_NAME}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  SetShellVarContext current
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "${APP_FOLDER}"
  DeleteRegKey HKCU "Software\${APP_FOLDER}"
  RMDir /r "$APPDATA\${APP_FOLDER}"
SectionEnd
