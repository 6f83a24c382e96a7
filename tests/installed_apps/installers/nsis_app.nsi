; A small program installed silently for the installed-programs tests. Its
; uninstaller is silent, leaves the AppData folder behind, and (as some real
; uninstallers do) leaves its registration too, so the entry turns stale.
Unicode true
Target amd64-unicode
Name "Marsolin NSIS Test"
OutFile "${OUT}"
InstallDir "C:\marsolin-test\installed_apps\nsis-app"
RequestExecutionLevel admin
SilentInstall silent
SilentUnInstall silent

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MarsolinNsisTest"

Section
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "payload.txt"
  WriteUninstaller "$INSTDIR\uninst.exe"
  CreateDirectory "$APPDATA\MarsolinNsisTest"
  FileOpen $0 "$APPDATA\MarsolinNsisTest\settings.ini" w
  FileWrite $0 "[settings]"
  FileClose $0
  WriteRegStr HKLM "${KEY}" "DisplayName" "Marsolin NSIS Test"
  WriteRegStr HKLM "${KEY}" "Publisher" "Marsolin Tests"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninst.exe" /S'
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\payload.txt"
  Delete "$INSTDIR\uninst.exe"
  RMDir "$INSTDIR"
SectionEnd
