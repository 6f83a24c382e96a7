
# The disk query: physical disks and lettered partitions from the storage
# management classes, with the older classes as fallback for each; prints one
# line of JSON. It judges nothing: values pass through as PowerShell renders them.
# Every cmdlet is named with its module, so no command of another module
# with the same name can stand in for it.
$ErrorActionPreference = 'Stop'
$utf8 = Microsoft.PowerShell.Utility\New-Object System.Text.UTF8Encoding $false
[Console]::OutputEncoding = $utf8
$OutputEncoding = $utf8

function To-UInt32($value) {
    if ($null -eq $value) { return $null }
    return [uint32]$value
}
function To-UInt64($value) {
    if ($null -eq $value) { return $null }
    return [uint64]$value
}
function Usage-Of($total, $free) {
    if ($null -eq $total -or $null -eq $free -or $total -eq 0) { return $null }
    $used = $total - $free
    return [Math]::Round(($used / $total) * 100, 1)
}

$logical = @{}
foreach ($disk in @(CimCmdlets\Get-CimInstance -ClassName Win32_LogicalDisk)) {
    $logical[[string]$disk.DeviceID] = $disk
}

$storage = 'root/Microsoft/Windows/Storage'
$disks = @()
$diskError = $null
try {
    foreach ($d in @(CimCmdlets\Get-CimInstance -Namespace $storage -ClassName MSFT_PhysicalDisk -ErrorAction Stop)) {
        $number = $null
        if ([string]$d.DeviceId -match '\d+$') { $number = [uint32]$Matches[0] }
        $disks += [ordered]@{
            number             = $number
            model              = $d.FriendlyName
            serial_number      = $d.SerialNumber
            firmware_version   = $d.FirmwareVersion
            media_type         = $d.MediaType
            bus_type           = $d.BusType
            health_status      = $d.HealthStatus
            operational_status = $d.OperationalStatus
            size               = To-UInt64 $d.Size
        }
    }
} catch {
    $diskError = $_.Exception.Message + ' ' + $_.FullyQualifiedErrorId
    $disks = @()
}

if ($disks.Count -eq 0) {
    $drives = @()
    try { $drives = @(CimCmdlets\Get-CimInstance -ClassName Win32_DiskDrive -ErrorAction Stop) } catch { $drives = @() }
    foreach ($d in $drives) {
        if (-not ($d.Size -gt 0)) { continue }
        $health = $null
        $status = [string]$d.Status
        if ($status -match '^OK$') { $health = 'Healthy' }
        elseif ($status -match 'Degraded|Stressed') { $health = 'Warning' }
        elseif ($status -match 'Error|Pred Fail|NonRecover') { $health = 'Unhealthy' }
        $disks += [ordered]@{
            number             = To-UInt32 $d.Index
            model              = $d.Model
            serial_number      = $d.SerialNumber
            firmware_version   = $d.FirmwareRevision
            media_type         = $null
            bus_type           = $d.InterfaceType
            health_status      = $health
            operational_status = $d.Status
            size               = To-UInt64 $d.Size
        }
    }
}

$partitions = @()
try {
    foreach ($p in @(CimCmdlets\Get-CimInstance -Namespace $storage -ClassName MSFT_Partition -ErrorAction Stop)) {
        $volume = @(CimCmdlets\Get-CimAssociatedInstance -InputObject $p -Association MSFT_PartitionToVolume -ErrorAction Stop) |
            Microsoft.PowerShell.Utility\Select-Object -First 1
        $letter = $null; $label = $null; $fs = $null; $total = $null; $free = $null
        if ($null -ne $volume) {
            $letter = $volume.DriveLetter
            $label = $volume.FileSystemLabel
            $fs = $volume.FileSystem
            if ($letter -and $logical.ContainsKey([string]$letter + ':')) {
                $entry = $logical[[string]$letter + ':']
                $total = To-UInt64 $entry.Size
                $free = To-UInt64 $entry.FreeSpace
            }
        }
        $used = $null
        if ($null -ne $total -and $null -ne $free) { $used = $total - $free }
        $partitions += [ordered]@{
            disk_number   = To-UInt32 $p.DiskNumber
            drive_letter  = $letter
            volume_name   = $label
            file_system   = $fs
            total_space   = $total
            used_space    = $used
            free_space    = $free
            usage_percent = Usage-Of $total $free
        }
    }
} catch {
    $partitions = @()
}

if ($partitions.Count -eq 0) {
    $parts = @()
    try { $parts = @(CimCmdlets\Get-CimInstance -ClassName Win32_DiskPartition -ErrorAction Stop) } catch { $parts = @() }
    foreach ($p in $parts) {
        $ld = $null
        try {
            $ld = @(CimCmdlets\Get-CimAssociatedInstance -InputObject $p -Association Win32_LogicalDiskToPartition -ErrorAction Stop) |
                Microsoft.PowerShell.Utility\Select-Object -First 1
        } catch { $ld = $null }
        if ($null -eq $ld) { continue }
        $id = [string]$ld.DeviceID
        $entry = $logical[$id]
        $label = $null; $fs = $null; $total = $null; $free = $null; $used = $null
        if ($null -ne $entry) {
            $label = $entry.VolumeName
            $fs = $entry.FileSystem
            $total = To-UInt64 $entry.Size
            $free = To-UInt64 $entry.FreeSpace
            if ($null -ne $total -and $null -ne $free) { $used = $total - $free }
        }
        $partitions += [ordered]@{
            disk_number   = To-UInt32 $p.DiskIndex
            drive_letter  = $id.TrimEnd(':')
            volume_name   = $label
            file_system   = $fs
            total_space   = $total
            used_space    = $used
            free_space    = $free
            usage_percent = Usage-Of $total $free
        }
    }
}

$errorText = $null
if ($disks.Count -eq 0 -and $null -ne $diskError) { $errorText = $diskError }

$snapshot = [ordered]@{
    physical_disks = @($disks)
    partitions     = @($partitions)
    error          = $errorText
}
[Console]::Out.Write((Microsoft.PowerShell.Utility\ConvertTo-Json -InputObject $snapshot -Depth 6 -Compress))
