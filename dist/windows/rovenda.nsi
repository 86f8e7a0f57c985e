; The Windows installer of Rovenda (NSIS 3, 64-bit), made by scripts/package.sh --windows
; with /DVERSION=..., /DSTAGE=<folder of the files> and /DOUTFILE=<installer>; /DVIDEO
; when the video module is built.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

Name "Rovenda"
OutFile "${OUTFILE}"
Icon "${STAGE}\rovenda.ico"
UninstallIcon "${STAGE}\rovenda.ico"
InstallDir "$PROGRAMFILES64\Rovenda"
InstallDirRegKey HKLM "Software\Rovenda" "InstallDir"
BrandingText "Rovenda ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Rovenda"
VIAddVersionKey "FileDescription" "Rovenda installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MIT License"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Rovenda"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${STAGE}\LICENSE.txt"

Section "Rovenda"
  SetShellVarContext all
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "${STAGE}\rovenda.exe"
!ifdef VIDEO
  File "${STAGE}\rovenda-video.dll"
!endif
  File "${STAGE}\rovenda.ico"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\NOTICES.txt"
  File "${STAGE}\README.txt"
  File "${STAGE}\demo.rec"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Rovenda.lnk" "$INSTDIR\rovenda.exe" "" "$INSTDIR\rovenda.exe" 0 \
    SW_SHOWNORMAL "" "A bat-and-bricks arcade game of the early PC era"
  WriteRegStr HKLM "Software\Rovenda" "InstallDir" "$INSTDIR"
  ; Settings, Apps: its entry, and the uninstaller it runs.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Rovenda"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Rovenda developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\rovenda.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Everything the installer put there, and nothing else: the player's settings, scores,
; kept games and pictures are theirs (README.txt says where they are).
Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  Delete "$SMPROGRAMS\Rovenda.lnk"
  Delete "$INSTDIR\rovenda.exe"
  Delete "$INSTDIR\rovenda-video.dll"
  Delete "$INSTDIR\rovenda.ico"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\NOTICES.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\demo.rec"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Rovenda"
SectionEnd
