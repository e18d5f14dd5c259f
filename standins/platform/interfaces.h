#pragma once

namespace orvik::standin {

// What Orvik expects of the platform service and its siblings, and last the stand-in's own controls.
inline constexpr char kInterfaces[] = R"xml(<node>
  <interface name="com.vantrell.platform">
    <method name="GetHostname"><arg type="s" direction="out"/></method>
    <method name="GetDefaultHostname"><arg type="s" direction="out"/></method>
    <method name="GetModel"><arg type="s" direction="out"/></method>
    <method name="GetProductName"><arg type="s" direction="out"/></method>
    <method name="GetSerialNumber"><arg type="u" direction="out"/></method>
    <method name="GetHardwareRevision"><arg type="q" direction="out"/></method>
    <method name="GetModelID"><arg type="q" direction="out"/></method>
    <method name="GetVolume"><arg type="i" direction="out"/></method>
    <method name="GetBrightness"><arg type="i" direction="out"/></method>
    <method name="GetBoost"><arg type="i" direction="out"/></method>
    <method name="GetInput"><arg type="a{ss}" direction="out"/></method>
    <method name="SetBrightness"><arg type="i"/><arg type="b" direction="out"/></method>
    <method name="SetBoost"><arg type="i"/><arg type="b" direction="out"/></method>
    <method name="SetHostname"><arg name="name" type="s"/><arg name="caller" type="s"/></method>
    <method name="SetVolume"><arg name="percent" type="i"/><arg name="caller" type="s"/></method>
    <method name="IncreaseVolume"><arg name="step" type="i"/><arg name="caller" type="s"/></method>
    <method name="DecreaseVolume"><arg name="step" type="i"/><arg name="caller" type="s"/></method>
    <method name="Mute"><arg name="caller" type="s"/></method>
    <method name="Unmute"><arg name="caller" type="s"/></method>
    <method name="RequestStandby"><arg name="caller" type="s"/></method>
    <method name="SetInput"><arg name="id" type="s"/><arg name="caller" type="s"/></method>
    <signal name="HostnameChanged"><arg name="name" type="s"/><arg name="caller" type="s"/></signal>
    <signal name="VolumeChanged">
      <arg name="percent" type="i"/><arg name="mute" type="b"/><arg name="caller" type="s"/>
    </signal>
    <signal name="OutputCorrectionChanged"><arg name="kind" type="s"/><arg name="value" type="i"/></signal>
  </interface>
  <interface name="com.vantrell.platform.speakerconfig">
    <method name="GetSpeakers"><arg type="aa{sv}" direction="out"/></method>
    <signal name="ConfigChanged"><arg name="layout" type="s"/><arg name="speakers" type="aa{sv}"/></signal>
  </interface>
  <interface name="com.vantrell.platform.speakerproperties">
    <method name="SetPhase"><arg type="i"/><arg type="i"/><arg type="b" direction="out"/></method>
    <method name="SetBassLevel"><arg type="i"/><arg type="i"/><arg type="b" direction="out"/></method>
    <method name="SetCrossover"><arg type="i"/><arg type="i"/><arg type="b" direction="out"/></method>
    <method name="SetSubsonic"><arg type="i"/><arg type="i"/><arg type="b" direction="out"/></method>
    <method name="SetLowpass"><arg type="i"/><arg type="i"/><arg type="b" direction="out"/></method>
    <method name="SetPhaseInvert"><arg type="i"/><arg type="b"/><arg type="b" direction="out"/></method>
    <method name="GetPhase"><arg type="i"/><arg type="i" direction="out"/></method>
    <method name="GetBassLevel"><arg type="i"/><arg type="i" direction="out"/></method>
    <method name="GetCrossover"><arg type="i"/><arg type="i" direction="out"/></method>
    <method name="GetSubsonic"><arg type="i"/><arg type="i" direction="out"/></method>
    <method name="GetLowpass"><arg type="i"/><arg type="i" direction="out"/></method>
    <method name="GetPhaseInvert"><arg type="i"/><arg type="b" direction="out"/></method>
  </interface>
  <interface name="com.vantrell.firmware.info">
    <method name="GetCurrentPrimary"><arg type="s" direction="out"/></method>
  </interface>
  <interface name="com.vantrell.btservice.bt1">
    <method name="GetAddress"><arg type="s" direction="out"/></method>
  </interface>
  <interface name="com.vantrell.standin">
    <!-- Sets, silently, what the getter "Get" + key answers. -->
    <method name="Store"><arg name="key" type="s"/><arg name="value" type="v"/></method>
    <!-- Sends any signal in the platform's name; the parameters are a tuple. -->
    <method name="Emit">
      <arg name="path" type="o"/><arg name="interface" type="s"/><arg name="member" type="s"/>
      <arg name="parameters" type="v"/>
    </method>
    <!-- The member and parameters of the latest calls to the other interfaces, oldest first. -->
    <method name="Calls"><arg type="a(sav)" direction="out"/></method>
  </interface>
</node>)xml";

}  // namespace orvik::standin
